#include "report/DocxPlaceholders.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "report/DocxErrors.h"

namespace plakon::report {
namespace {

// Control characters never reach the output (they are made U+FFFD before); should one slip
// through, it is left out rather than written as a reference no reader accepts.
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_skip_control_chars;

// The length of the UTF-8 sequence at text[i] and its character; 0 when the bytes there are
// no UTF-8 (cut, overlong, a surrogate, beyond U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The characters an XML 1.0 document may hold; a reader refuses a file with any other, even
// written as a character reference.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string XmlSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t n = DecodeUtf8(text, i, code);
        if (n == 0 || !IsXmlChar(code)) {
            out += kReplacement;
            i += n == 0 ? 1 : n;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

namespace {

bool IsXmlSafe(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t n = DecodeUtf8(text, i, code);
        if (n == 0 || !IsXmlChar(code)) {
            return false;
        }
        i += n;
    }
    return true;
}

// The node after n in document order, not beyond `root`; walks without recursion. `depth`

// The w:t nodes of paragraph p, in order, without those of paragraphs nested in it (text
// boxes), which are paragraphs of their own.
void CollectTexts(pugi::xml_node node, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) {
            continue;
        }
        if (Named(c, "w:t")) {
            out.push_back(c);
        } else if (!Named(c, "w:p")) {
            CollectTexts(c, out);
        }
    }
}

}  // namespace

void CollectParagraphs(pugi::xml_node node, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) {
            continue;
        }
        if (Named(c, "w:p")) {
            out.push_back(c);
        }
        CollectParagraphs(c, out);
    }
}

namespace {

bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

}  // namespace

std::vector<Placeholder> FindPlaceholders(std::string_view text) {
    std::vector<Placeholder> found;
    size_t at = 0;
    while ((at = text.find("{{", at)) != std::string_view::npos) {
        size_t k = at + 2;
        while (k < text.size() && IsKeyChar(text[k])) {
            ++k;
        }
        if (k > at + 2 && text.substr(k, 2) == "}}") {
            found.push_back({at, k + 2, text.substr(at + 2, k - at - 2)});
            at = k + 2;
        } else {
            at += 2;
        }
    }
    return found;
}

namespace {

// A w:t that holds a value filled in. A value is text: it is never searched for placeholders
// again, by a later replacement or by FindRow, whatever it holds. The mark is an attribute
// whose name no parsed part can have (MakeXmlSafe refuses such names); it is never written
// out (Serialise).
constexpr const char* kFilled =
    "plakon\x01"
    "filled";

bool IsFilled(pugi::xml_node t) {
    return bool(t.attribute(kFilled));
}

void SetText(pugi::xml_node t, std::string_view text) {
    Made(t.text().set(XmlSafe(text).c_str()));
    if (!t.attribute("xml:space")) {
        Made(Made(t.append_attribute("xml:space")).set_value("preserve"));
    }
}

// The text of a paragraph's w:t nodes as placeholders are looked for in it: a filled value
// counts as one character that no placeholder can hold, so that none reaches into it or
// across it. `starts` gets the offset of each node's text.
std::string SearchText(const std::vector<pugi::xml_node>& texts, std::vector<size_t>* starts) {
    std::string all;
    for (pugi::xml_node t : texts) {
        if (starts) {
            starts->push_back(all.size());
        }
        if (IsFilled(t)) {
            all += '\0';
        } else {
            all += t.text().get();
        }
    }
    return all;
}

// Puts a value before t in its run: its text in marked w:t, "\n" (or "\r\n", "\r") as w:br,
// which are added to `breaks`, "\t" as w:tab.
void InsertValue(pugi::xml_node t, std::string_view value, std::vector<pugi::xml_node>& breaks) {
    pugi::xml_node run = t.parent();
    size_t from = 0;
    auto flush = [&](size_t to) {
        if (to > from) {
            pugi::xml_node piece = Made(run.insert_child_before("w:t", t));
            SetText(piece, value.substr(from, to - from));
            Made(piece.append_attribute(kFilled));
        }
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            flush(i);
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
            breaks.push_back(Made(run.insert_child_before("w:br", t)));
            from = i + 1;
        } else if (c == '\t') {
            flush(i);
            Made(run.insert_child_before("w:tab", t));
            from = i + 1;
        }
    }
    flush(value.size());
}

// The properties of a paragraph or run, which come before its content: a run of a long value
// has many children, and looking through them all at every break would take quadratic time.
pugi::xml_node Properties(pugi::xml_node node, const char* name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            return Named(c, name) ? c : pugi::xml_node();
        }
    }
    return {};
}

// What paragraph or run properties hold besides the formatting of text: a section break ends
// a section where the paragraph ends, a page break before it starts a page, and the records
// of tracked changes belong to the paragraph they were made in. A paragraph made at a value's
// line break takes none of them, or each line would be a section or a page of its own.
constexpr const char* kNotFormatting[] = {
    "w:sectPr", "w:pageBreakBefore", "w:pPrChange", "w:rPrChange", "w:ins",
    "w:del",    "w:moveFrom",        "w:moveTo",    "w:cnfStyle",
};

void DropAllButFormatting(pugi::xml_node properties) {
    for (pugi::xml_node c = properties.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        bool drop = false;
        for (const char* name : kNotFormatting) {
            drop = drop || Named(c, name);
        }
        if (drop) {
            properties.remove_child(c);
        } else if (Named(c, "w:rPr")) {
            DropAllButFormatting(c);  // the paragraph mark's run properties
        }
        c = next;
    }
}

// A line break of a value ends its paragraph: the rest goes on in a new paragraph of the same
// paragraph and run formatting, as a line typed in a word processor does. (A line ending in a
// break inside a justified paragraph would be stretched across the page.) A break in a run
// that is not a direct child of its paragraph (a hyperlink's) stays a break.
// Splitting at the last break first moves every node once: what follows an earlier break
// then ends at the later one.
void SplitAtBreak(pugi::xml_node br) {
    pugi::xml_node run = br.parent();
    pugi::xml_node p = run.parent();
    if (!Named(p, "w:p")) {
        return;
    }
    pugi::xml_node next = Made(p.parent().insert_child_after("w:p", p));
    if (pugi::xml_node pPr = Properties(p, "w:pPr")) {
        pugi::xml_node copy = Made(next.append_copy(pPr));
        DropAllButFormatting(copy);
        // A section ends where the paragraph ends: in the new paragraph, which takes its end.
        if (pugi::xml_node section = pPr.child("w:sectPr")) {
            Made(copy.append_move(section));
        }
    }
    pugi::xml_node rest = Made(next.append_child("w:r"));
    if (pugi::xml_node rPr = Properties(run, "w:rPr")) {
        DropAllButFormatting(Made(rest.append_copy(rPr)));
    }
    while (pugi::xml_node after = br.next_sibling()) {
        rest.append_move(after);
    }
    run.remove_child(br);
    while (pugi::xml_node after = run.next_sibling()) {
        next.append_move(after);
    }
}

// Replaces the known placeholders of one paragraph. The new text of each w:t touched is built
// in one pass: its template text unchanged, each value in w:t of its own.
void ReplaceInParagraph(pugi::xml_node p, const Lookup& lookup) {
    std::vector<pugi::xml_node> texts;
    CollectTexts(p, texts);
    if (texts.empty()) {
        return;
    }
    std::vector<size_t> starts;
    const std::string all = SearchText(texts, &starts);
    if (all.find("{{") == std::string::npos) {
        return;
    }
    starts.push_back(all.size());
    struct Piece {
        std::string_view text;
        bool value = false;
        int slot = -1;
    };
    std::vector<std::vector<Piece>> pieces(texts.size());
    std::vector<bool> changed(texts.size(), false);
    size_t node = 0;  // the node holding offset `at`
    size_t at = 0;
    // The template text up to `to`, each part to the node it came from.
    auto keep = [&](size_t to) {
        while (at < to) {
            while (starts[node + 1] <= at) {
                ++node;
            }
            const size_t end = std::min(to, starts[node + 1]);
            pieces[node].push_back({std::string_view(all).substr(at, end - at), false});
            at = end;
        }
    };
    for (const Placeholder& ph : FindPlaceholders(all)) {
        const Fill fill = lookup(ph.key);
        if (!fill.value && fill.slot < 0) {
            continue;
        }
        keep(ph.begin);
        while (starts[node + 1] <= at) {
            ++node;
        }
        // The value goes where the placeholder begins and takes that run's formatting; the
        // nodes the rest of the placeholder was in lose that part.
        pieces[node].push_back(
            {fill.value ? std::string_view(*fill.value) : std::string_view(), true, fill.slot});
        for (size_t k = node; k < texts.size() && starts[k] < ph.end; ++k) {
            changed[k] = true;
        }
        at = ph.end;
    }
    keep(all.size());
    std::vector<pugi::xml_node> breaks;
    for (size_t k = 0; k < texts.size(); ++k) {
        if (!changed[k]) {
            continue;
        }
        pugi::xml_node t = texts[k];
        for (const Piece& piece : pieces[k]) {
            if (piece.slot >= 0) {
                pugi::xml_node pi = Made(t.parent().insert_child_before(pugi::node_pi, t));
                Made(pi.set_name(kSlotTarget));
                Made(pi.set_value(std::to_string(piece.slot).c_str()));
            } else if (piece.value) {
                InsertValue(t, piece.text, breaks);
            } else if (!piece.text.empty()) {
                SetText(Made(t.parent().insert_child_before("w:t", t)), piece.text);
            }
        }
        t.parent().remove_child(t);
    }
    for (auto br = breaks.rbegin(); br != breaks.rend(); ++br) {
        SplitAtBreak(*br);
    }
}

void AppendText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (Named(c, "w:t")) {
            out += c.text().get();
        } else if (Named(c, "w:tab")) {
            out += '\t';
        } else if (Named(c, "w:br") || Named(c, "w:cr")) {
            out += '\n';
        } else if (Named(c, "w:p")) {
            if (!out.empty() && out.back() != '\n') {
                out += '\n';
            }
            AppendText(c, out);
        } else if (c.type() == pugi::node_element) {
            AppendText(c, out);
        }
    }
}

}  // namespace

void ReplaceIn(pugi::xml_node root, const Lookup& lookup) {
    std::vector<pugi::xml_node> paragraphs;
    CollectParagraphs(root, paragraphs);
    for (pugi::xml_node p : paragraphs) {
        ReplaceInParagraph(p, lookup);
    }
}

std::vector<std::string> PlaceholderKeys(pugi::xml_node paragraph) {
    std::vector<pugi::xml_node> texts;
    CollectTexts(paragraph, texts);
    const std::string all = SearchText(texts, nullptr);
    std::vector<std::string> keys;
    for (const Placeholder& ph : FindPlaceholders(all)) {
        keys.emplace_back(ph.key);
    }
    return keys;
}

void AppendRunText(std::string_view text, std::string& out) {
    const std::string safe = XmlSafe(text);
    for (size_t i = 0; i < safe.size(); ++i) {
        const char c = safe[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\t':
                out += "</w:t><w:tab/><w:t xml:space=\"preserve\">";
                break;
            case '\r':
            case '\n':
                if (c == '\r' && i + 1 < safe.size() && safe[i + 1] == '\n') {
                    ++i;
                }
                out += "</w:t><w:br/><w:t xml:space=\"preserve\">";
                break;
            default:
                out += c;
        }
    }
}

pugi::xml_node NextInTree(pugi::xml_node n, pugi::xml_node root, int* depth) {
    if (pugi::xml_node c = n.first_child()) {
        if (depth) {
            ++*depth;
        }
        return c;
    }
    while (n && n != root) {
        if (pugi::xml_node s = n.next_sibling()) {
            return s;
        }
        n = n.parent();
        if (depth) {
            --*depth;
        }
    }
    return {};
}

bool Named(pugi::xml_node n, const char* name) {
    return std::strcmp(n.name(), name) == 0;
}

const char* PreparePart(pugi::xml_document& doc) {
    int depth = 1;
    for (pugi::xml_node n = doc.first_child(); n; n = NextInTree(n, doc, &depth)) {
        if (depth > kMaxDepth) {
            return kTooDeep;
        }
        if (!IsXmlSafe(n.name())) {
            return kNotDocx;
        }
        if (!IsXmlSafe(n.value())) {
            n.set_value(XmlSafe(n.value()).c_str());
        }
        const bool span = Named(n, "w:gridSpan") || Named(n, "w:gridBefore");
        for (pugi::xml_attribute a : n.attributes()) {
            if (!IsXmlSafe(a.name())) {
                return kNotDocx;
            }
            if (!IsXmlSafe(a.value())) {
                a.set_value(XmlSafe(a.value()).c_str());
            }
            if (span && std::strcmp(a.name(), "w:val") == 0 &&
                (a.as_llong(-1) < 0 || a.as_llong() > kMaxGridColumns)) {
                return kBadSpan;
            }
        }
    }
    return nullptr;
}

namespace {

template <typename Write>
std::string WithoutMarks(pugi::xml_node node, const Write& write) {
    // The marks stay in the tree, where they keep values from being filled again.
    std::vector<pugi::xml_node> filled;
    for (pugi::xml_node n = node; n; n = NextInTree(n, node)) {
        if (n.remove_attribute(kFilled)) {
            filled.push_back(n);
        }
    }
    std::ostringstream out;
    write(out);
    for (pugi::xml_node n : filled) {
        n.append_attribute(kFilled);
    }
    return out.str();
}

}  // namespace

std::string Serialise(pugi::xml_document& doc) {
    return WithoutMarks(
        doc, [&](std::ostream& out) { doc.save(out, "", kSaveFlags, pugi::encoding_utf8); });
}

std::string Serialise(pugi::xml_node node) {
    return WithoutMarks(
        node, [&](std::ostream& out) { node.print(out, "", kSaveFlags, pugi::encoding_utf8); });
}

std::string PlainText(pugi::xml_node node) {
    std::string text;
    AppendText(node, text);
    return text;
}

}  // namespace plakon::report
