#pragma once
#include <QFontInfo>
#include <QFontMetrics>
#include <QRect>
#include <QWidget>

namespace plakon::settings {

// Converts dialog-template rectangles (dialog units) to pixels with a widget's font, as the
// platform's dialog manager does: x * baseX / 4, y * baseY / 8. baseX is the average width
// of the Latin letters; baseY is the font's em height, which is the character height of the
// fonts dialogs were laid out for (CJK fallback fonts add a large line gap that would
// stretch every dialog by half).
class DialogUnits {
  public:
    explicit DialogUnits(const QWidget& w) {
        QFontMetrics m(w.font());
        baseX_ = (m.horizontalAdvance(
                      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                      26 +
                  1) /
                 2;
        baseY_ = QFontInfo(w.font()).pixelSize();
    }
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }
    QRect Rect(int x, int y, int w, int h) const {
        return QRect(x * baseX_ / 4, y * baseY_ / 8, w * baseX_ / 4, h * baseY_ / 8);
    }

  private:
    int baseX_ = 6;
    int baseY_ = 12;
};

}  // namespace plakon::settings
