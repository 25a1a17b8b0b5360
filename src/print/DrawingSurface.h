#pragma once
#include <cstdint>
#include <string>

// What the chart and the printed pages draw on: a screen image, a printer page, a PDF page or,
// in tests, a recording. Coordinates and sizes are in the device's own units, origin at the
// top-left corner, y growing downwards.
namespace plakon::print {

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};
inline constexpr Colour kRed{255, 0, 0};
inline constexpr Colour kGreen{0, 255, 0};
inline constexpr Colour kBlue{0, 0, 255};

enum class PenStyle { Solid, Dot };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1;  // device units; a zero-length line draws a round dot this wide
    Colour colour = kBlack;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// A font by face, height in device units and weight (400 normal, 700 bold). The height is
// the height of a line of text in the font, so a layout advancing by it never overlaps.
struct Font {
    std::string face;
    int height = 0;
    int weight = 400;
    friend bool operator==(const Font&, const Font&) = default;
};

// The two faces the program asks for. Each surface maps them to a font that is installed.
inline constexpr const char* kSongFace = "宋体";
inline constexpr const char* kArialFace = "Arial";

struct Extent {
    int cx = 0;
    int cy = 0;  // the height of one line of text
};

class DrawingSurface {
  public:
    virtual ~DrawingSurface() = default;

    // Device size in device units and resolution in units per inch.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int DpiX() const = 0;
    virtual int DpiY() const = 0;

    virtual void SetFont(const Font& font) = 0;
    virtual void SetPen(const Pen& pen) = 0;
    virtual void SetTextColour(Colour colour) = 0;

    virtual void FillRect(int x, int y, int width, int height, Colour colour) = 0;
    virtual void Line(int x0, int y0, int x1, int y1) = 0;
    // Text (UTF-8) with the top-left corner of its line at (x, y).
    virtual void Text(int x, int y, const std::string& text) = 0;
    virtual Extent TextExtent(const std::string& text) = 0;
};

// A font height of so many points on this surface, rounded to the nearest unit.
inline int PointsToHeight(const DrawingSurface& s, int points) {
    return (points * s.DpiY() + 36) / 72;
}

}  // namespace plakon::print
