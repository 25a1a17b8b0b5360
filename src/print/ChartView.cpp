#include "print/ChartView.h"

#include <QImage>
#include <QPainter>

#include "print/PainterSurface.h"

namespace plakon::print {

ChartView::ChartView(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setStyleSheet(QStringLiteral("QFrame { border: 1px solid black; background: white; }"));
}

void ChartView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    ChartInput input = source_ ? source_() : ChartInput{};
    input.width = width();
    input.height = height();
    input.axisY = input.height - (210 - screen::kAxisY);
    if (input.width < 3 || input.height < 3) {
        return;
    }
    QImage image(input.width, input.height, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        PainterSurface surface(painter);
        metrics_ = DrawChart(surface, input);
    }
    QPainter painter(this);
    painter.drawImage(QPoint(1, 1), image, QRect(0, 0, input.width - 2, input.height - 2));
}

}  // namespace plakon::print
