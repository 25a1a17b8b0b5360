#include "grid/CellTip.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "grid/CellGrid.h"

namespace plakon::grid {

CCellTip::CCellTip(CCellGrid* grid)
    : QWidget(grid, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), grid_(grid) {
    setObjectName(QStringLiteral("CellTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    hide();
}

void CCellTip::Show(const QString& text, const QRect& globalRect, const QFont& font) {
    text_ = text;
    setFont(font);
    setGeometry(globalRect);
    show();
    update();
}

void CCellTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    p.setPen(palette().color(QPalette::ToolTipText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect().adjusted(CellGridModel::kTextMargin, 0, 0, 0),
               Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void CCellTip::mouseMoveEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint())) {
        hide();
        grid_->PassMouseMove(e->globalPosition().toPoint());
    }
}

void CCellTip::leaveEvent(QEvent*) {
    if (!isVisible())
        return;
    hide();
    grid_->PassMouseMove(QCursor::pos());
}

void CCellTip::mousePressEvent(QMouseEvent* e) {
    hide();
    grid_->PassMousePress(e->globalPosition().toPoint(), e->button(), e->modifiers(), false);
}

void CCellTip::mouseDoubleClickEvent(QMouseEvent* e) {
    hide();
    grid_->PassMousePress(e->globalPosition().toPoint(), e->button(), e->modifiers(), true);
}

}  // namespace plakon::grid
