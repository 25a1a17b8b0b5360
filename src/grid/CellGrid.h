#pragma once
// CellGrid: the grid control on screen. It paints its CellGridModel, scrolls it (the
// fixed rows and columns stay put), forwards mouse and keys to it, lays a CellEdit over
// the cell being edited, shows CellTip title tips for clipped texts, uses the system
// clipboard as plain text and opens the model's context menu. A host works with Model().

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "grid/CellGridModel.h"

class QKeyEvent;

namespace plakon::grid {

class CellEdit;
class CellTip;

// The toolkit-free key of a Qt key event (Key::None when the grid has no use for it).
KeyEvent KeyEventFromQt(const QKeyEvent* e);
QFont ToQFont(const GridFont& font);
QColor ToQColor(Rgb c);

class CellGrid : public QAbstractScrollArea, private CellGridView {
    Q_OBJECT
  public:
    explicit CellGrid(QWidget* parent = nullptr);
    ~CellGrid() override;

    CellGridModel& Model() { return model_; }
    const CellGridModel& Model() const { return model_; }

    // The in-place edit window (hidden while nothing is edited) and the tip window.
    CellEdit* EditWindow() const { return edit_; }
    CellTip* TipWindow() const { return tip_; }
    // The open context menu, if any.
    QWidget* OpenMenu() const;

    // A mouse press that the tip window passes on, in global coordinates.
    void PassMousePress(const QPoint& globalPos, Qt::MouseButton button, Qt::KeyboardModifiers mods,
                        bool doubleClick);
    void PassMouseMove(const QPoint& globalPos);

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    // CellGridView
    void Invalidate() override;
    void LayoutChanged() override;
    void EditOpened() override;
    void EditClosed() override;
    void AutoScrollTimer(bool run) override;
    void SetClipboardText(const std::string& text) override;
    std::optional<std::string> ClipboardText() override;
    TextSize MeasureText(const std::string& text, const GridFont& font) const override;

    void UpdateScrollBars();
    void PlaceEditWindow();
    void UpdateCursor();
    void ShowTipAtRest();
    void OpenContextMenu(const QPoint& viewportPos, const QPoint& globalPos);
    void PaintCell(QPainter& p, int row, int col, const Rect& r);
    MouseEvent ToMouseEvent(const QPoint& viewportPos, Qt::KeyboardModifiers mods) const;
    SystemColours PaletteColours() const;

    CellGridModel model_;
    CellEdit* edit_ = nullptr;
    CellTip* tip_ = nullptr;
    QPointer<QWidget> menu_;  // cleared when the menu closes and deletes itself
    QTimer autoScroll_;
    QTimer tipRest_;
    QPoint lastMousePos_;
    bool updatingBars_ = false;
};

}  // namespace plakon::grid
