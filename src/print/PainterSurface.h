#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <map>
#include <optional>
#include <string>

#include "print/DrawingSurface.h"

class QPainter;

namespace plakon::print {

// The drawing surface over a QPainter: an image for the screen chart, a printer or a PDF
// writer for the pages. The painter must be active on its device for the surface's life.
class PainterSurface : public DrawingSurface {
  public:
    // The device size and resolution are taken from the painter's device.
    explicit PainterSurface(QPainter& painter);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int DpiX() const override { return dpiX_; }
    int DpiY() const override { return dpiY_; }

    void SetFont(const Font& font) override;
    void SetPen(const Pen& pen) override;
    void SetTextColour(Colour colour) override;
    void FillRect(int x, int y, int width, int height, Colour colour) override;
    void Line(int x0, int y0, int x1, int y1) override;
    void Text(int x, int y, const std::string& text) override;
    Extent TextExtent(const std::string& text) override;

  private:
    const QFontMetrics& Metrics();

    QPainter& painter_;
    int width_, height_, dpiX_, dpiY_;
    Pen pen_;
    Colour textColour_ = kBlack;
    std::optional<QFontMetrics> metrics_;
};

// The installed font that stands in for a face the program asks for: "宋体" is a Song (Ming)
// style serif CJK font, "Arial" a metric-compatible sans.
QFont ResolveFont(const Font& font);

}  // namespace plakon::print
