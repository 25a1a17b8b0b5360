#include "print/RecordingSurface.h"

#include "platform/Text.h"

namespace plakon::print {

Extent RecordingSurface::TextExtent(const std::string& text) {
    int units = 0;  // half-heights
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        units += c < 0x80 ? 1 : 2;
        i += Utf8CharacterLength(c);
    }
    return {units * font_.height / 2, font_.height};
}

const RecordingSurface::TextCall* RecordingSurface::FindText(const std::string& text) const {
    for (const TextCall& t : texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

std::vector<const RecordingSurface::TextCall*> RecordingSurface::TextsStartingWith(
    const std::string& prefix) const {
    std::vector<const TextCall*> found;
    for (const TextCall& t : texts) {
        if (t.text.starts_with(prefix)) {
            found.push_back(&t);
        }
    }
    return found;
}

std::vector<RecordingSurface::LineCall> RecordingSurface::LinesWith(const Pen& pen) const {
    std::vector<LineCall> found;
    for (const LineCall& l : lines) {
        if (l.pen == pen) {
            found.push_back(l);
        }
    }
    return found;
}

bool RecordingSurface::HasLine(int x0, int y0, int x1, int y1) const {
    for (const LineCall& l : lines) {
        if (l.x0 == x0 && l.y0 == y0 && l.x1 == x1 && l.y1 == y1) {
            return true;
        }
    }
    return false;
}

}  // namespace plakon::print
