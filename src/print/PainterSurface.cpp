#include "print/PainterSurface.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <map>

namespace plakon::print {
namespace {

QColor ToQColor(Colour c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace

QFont ResolveFont(const Font& font) {
    QFont q;
    const std::string face = font.face;
    if (face == kArialFace) {
        q.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
        q.setStyleHint(QFont::SansSerif);
    } else {
        // AR PL UMing first: its PDF text reads back as the characters printed, where some
        // other CJK fonts come back from the PDF writer as radicals or without digits.
        q.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("SimSun"),
                       QStringLiteral("宋体"), QStringLiteral("AR PL SungtiL GB"),
                       QStringLiteral("Noto Serif CJK SC"), QString::fromStdString(face)});
        q.setStyleHint(QFont::Serif);
    }
    q.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
    // Device units are exact: no hinting that would change widths between screen and paper.
    q.setHintingPreference(QFont::PreferNoHinting);
    // The height asked for is the line height: the character size is chosen so that a line
    // of the font is no higher. The ratio is the font's own, measured once per face.
    const int height = font.height > 0 ? font.height : 12;
    static std::map<QString, double> lineRatio;
    const QString key = q.families().join(QLatin1Char(',')) + QString::number(int(q.weight()));
    auto known = lineRatio.find(key);
    if (known == lineRatio.end()) {
        QFont probe = q;
        probe.setPixelSize(1000);
        known = lineRatio.emplace(key, QFontMetricsF(probe).height() / 1000.0).first;
    }
    const double ratio = known->second > 1.0 ? known->second : 1.0;
    q.setPixelSize(std::max(1, int(height / ratio)));
    return q;
}

PainterSurface::PainterSurface(QPainter& painter)
    : painter_(painter),
      width_(painter.device()->width()),
      height_(painter.device()->height()),
      dpiX_(painter.device()->logicalDpiX()),
      dpiY_(painter.device()->logicalDpiY()) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    SetFont({kSongFace, PointsToHeight(*this, 10), 400});
    SetPen({});
}

void PainterSurface::SetFont(const Font& font) {
    painter_.setFont(ResolveFont(font));
    metrics_.reset();
}

void PainterSurface::SetPen(const Pen& pen) {
    pen_ = pen;
    QPen q(ToQColor(pen.colour));
    // One unit is a hairline on every device, as a printer's thinnest line.
    q.setWidth(pen.width <= 1 ? 0 : pen.width);
    q.setStyle(pen.style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
    // Wide pens end round, so that a zero-length line is a round dot.
    q.setCapStyle(pen.width > 1 ? Qt::RoundCap : Qt::FlatCap);
    painter_.setPen(q);
}

void PainterSurface::SetTextColour(Colour colour) {
    textColour_ = colour;
}

void PainterSurface::FillRect(int x, int y, int width, int height, Colour colour) {
    painter_.fillRect(x, y, width, height, ToQColor(colour));
}

void PainterSurface::Line(int x0, int y0, int x1, int y1) {
    if (x0 == x1 && y0 == y1) {
        if (pen_.width > 1) {
            painter_.drawPoint(x0, y0);
        }
        return;
    }
    painter_.drawLine(x0, y0, x1, y1);
}

void PainterSurface::Text(int x, int y, const std::string& text) {
    const QPen pen = painter_.pen();
    painter_.setPen(ToQColor(textColour_));
    painter_.drawText(x, y + Metrics().ascent(), QString::fromStdString(text));
    painter_.setPen(pen);
}

Extent PainterSurface::TextExtent(const std::string& text) {
    const QFontMetrics& m = Metrics();
    return {m.horizontalAdvance(QString::fromStdString(text)), m.height()};
}

const QFontMetrics& PainterSurface::Metrics() {
    if (!metrics_) {
        metrics_.emplace(painter_.font(), painter_.device());
    }
    return *metrics_;
}

}  // namespace plakon::print
