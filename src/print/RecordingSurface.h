#pragma once
#include <string>
#include <vector>

#include "print/DrawingSurface.h"

namespace plakon::print {

// A surface that draws nothing and keeps every call, for checking geometry exactly. Text
// extents are computed from the font height: each character is as wide as the font's height
// (half as wide for ASCII), each line one height high, so layouts depend on the font as they
// do on a real device.
class RecordingSurface : public DrawingSurface {
  public:
    struct LineCall {
        int x0, y0, x1, y1;
        Pen pen;
    };
    struct TextCall {
        int x, y;
        std::string text;
        Font font;
        Colour colour;
    };
    struct FillCall {
        int x, y, width, height;
        Colour colour;
    };

    RecordingSurface(int width, int height, int dpi = 96)
        : width_(width), height_(height), dpi_(dpi) {}

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int DpiX() const override { return dpi_; }
    int DpiY() const override { return dpi_; }

    void SetFont(const Font& font) override { font_ = font; }
    void SetPen(const Pen& pen) override { pen_ = pen; }
    void SetTextColour(Colour colour) override { textColour_ = colour; }
    void FillRect(int x, int y, int width, int height, Colour colour) override {
        fills.push_back({x, y, width, height, colour});
    }
    void Line(int x0, int y0, int x1, int y1) override { lines.push_back({x0, y0, x1, y1, pen_}); }
    void Text(int x, int y, const std::string& text) override {
        texts.push_back({x, y, text, font_, textColour_});
    }
    Extent TextExtent(const std::string& text) override;

    // Queries for tests.
    const TextCall* FindText(const std::string& text) const;
    std::vector<const TextCall*> TextsStartingWith(const std::string& prefix) const;
    std::vector<LineCall> LinesWith(const Pen& pen) const;
    bool HasLine(int x0, int y0, int x1, int y1) const;

    std::vector<LineCall> lines;
    std::vector<TextCall> texts;
    std::vector<FillCall> fills;

  private:
    int width_, height_, dpi_;
    Font font_;
    Pen pen_;
    Colour textColour_ = kBlack;
};

}  // namespace plakon::print
