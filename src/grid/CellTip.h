#pragma once
// CellTip: the title tip that shows a clipped cell text in full at the cell's position.
// It hides as soon as the mouse leaves it and passes presses on to the grid below.

#include <QString>
#include <QWidget>

namespace plakon::grid {

class CellGrid;

class CellTip : public QWidget {
    Q_OBJECT
  public:
    explicit CellTip(CellGrid* grid);

    // Shows text over globalRect (the cell, as wide as the text) in font.
    void Show(const QString& text, const QRect& globalRect, const QFont& font);
    const QString& Text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    CellGrid* grid_;
    QString text_;
};

}  // namespace plakon::grid
