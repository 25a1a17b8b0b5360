#pragma once
#include <QFontMetrics>
#include <QRect>
#include <QWidget>

namespace plakon::settings {

// Converts dialog-template rectangles (dialog units) to pixels with a widget's font, as the
// platform's dialog manager does: x * baseX / 4, y * baseY / 8.
class DialogUnits {
  public:
    explicit DialogUnits(const QWidget& w) {
        QFontMetrics m(w.font());
        baseX_ = (m.horizontalAdvance(
                      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                      26 +
                  1) /
                 2;
        baseY_ = m.height();
    }
    QRect Rect(int x, int y, int w, int h) const {
        return QRect(x * baseX_ / 4, y * baseY_ / 8, w * baseX_ / 4, h * baseY_ / 8);
    }

  private:
    int baseX_ = 6;
    int baseY_ = 12;
};

}  // namespace plakon::settings
