#pragma once
#include <QFrame>
#include <functional>

#include "print/Chart.h"

namespace plakon::print {

// The chart area of the main window (control 1026): a one-pixel black frame with the chart
// painted inside it. Every paint draws the whole chart into an off-screen image and copies
// it in one go, so redraws on every selection change never flicker.
class ChartView : public QFrame {
    Q_OBJECT
  public:
    explicit ChartView(QWidget* parent = nullptr);

    // Where the chart's data comes from, asked on every paint.
    void SetSource(std::function<ChartInput()> source) { source_ = std::move(source); }
    // The step and height of the last drawing, for the hit test.
    const ChartMetrics& LastMetrics() const { return metrics_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<ChartInput()> source_;
    ChartMetrics metrics_;
};

}  // namespace plakon::print
