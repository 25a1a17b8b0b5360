#include "grid/CellTip.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "grid/CellGrid.h"

namespace plakon::grid {

CellTip::CellTip(CellGrid* grid)
    : QWidget(grid, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), grid_(grid) {
    setObjectName(QStringLiteral("CellTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    hide();
}

void CellTip::Show(const QString& text, const QRect& globalRect, const QFont& font) {
    text_ = text;
    setFont(font);
    setGeometry(globalRect);
    show();
    update();
}

void CellTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    p.setPen(palette().color(QPalette::ToolTipText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect().adjusted(CellGridModel::kTextMargin, 0, 0, 0),
               Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void CellTip::mouseMoveEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint())) {
        hide();
        grid_->PassMouseMove(e->globalPosition().toPoint());
    }
}

void CellTip::leaveEvent(QEvent*) {
    if (!isVisible())
        return;
    hide();
    grid_->PassMouseMove(QCursor::pos());
}

void CellTip::mousePressEvent(QMouseEvent* e) {
    hide();
    grid_->PassMousePress(e->globalPosition().toPoint(), e->button(), e->modifiers(), false);
}

void CellTip::mouseDoubleClickEvent(QMouseEvent* e) {
    hide();
    grid_->PassMousePress(e->globalPosition().toPoint(), e->button(), e->modifiers(), true);
}

}  // namespace plakon::grid
