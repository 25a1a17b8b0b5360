#include <QPushButton>
#include <QTest>
#include <deque>
#include <filesystem>

#include "app/MainWindow.h"
#include "app/ScriptedDlg.h"
#include "datafile/WorkingCopy.h"
#include "grid/CellGrid.h"
#include "grid/CellGridModel.h"
#include "platform/Utf8.h"
#include "print/Chart.h"
#include "support/TempDir.h"

// The chart in the real main window: a selected grid row draws its point red, a click on a
// point selects its grid row.
using namespace plakon;

namespace {

using test::ScriptedDlg;

// Whether column x of the chart image holds a red dot (a run of red pixels taller than the
// one-pixel tolerance lines).
bool RedDotAt(const QImage& image, int x) {
    int run = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        run = (c.red() > 200 && c.green() < 80 && c.blue() < 80) ? run + 1 : 0;
        if (run >= 4)
            return true;
    }
    return false;
}

}  // namespace

class ChartWindowWidgetTest : public QObject {
    Q_OBJECT
  private slots:
    void gridAndChartSelectEachOther() {
        test::TempDir dir;
        std::vector<Component> parts(1);
        parts[0].record.SetName("一层楼板A区");
        parts[0].record.SetRequirement({120, 8, 5});
        parts[0].values = {118, 121, 119, 131, 109, 120, 117, 122, 125, 112, 120, 119};
        QVERIFY(datafile::WriteDataFile(dir / "楼板.TKD", parts, datafile::ReportBlock{},
                                        datafile::DerivedFields::RecomputeAll)
                    .Ok());
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(1280, 900);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QWidget* chart = dlg.Control(app::ids::kChartArea);
        QVERIFY(!RedDotAt(chart->grab().toImage(), 1 + 50));  // nothing shown: white
        dlg.fileAnswers.push_back(PathToUtf8(dir / "楼板.TKD"));
        QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(app::ids::kOpen)), Qt::LeftButton);
        const int step = print::ScreenChartStep(12);

        dlg.PointGridWidget()->Model().SetFocusCell(4, 1);  // the grid's row of point 4
        QTest::qWait(20);
        QImage image = chart->grab().toImage();
        QVERIFY(RedDotAt(image, 1 + 50 + 3 * step));
        QVERIFY(!RedDotAt(image, 1 + 50 + 6 * step));

        // A click on point 7 in the window selects its grid row and draws it red.
        const QPoint at = chart->geometry().topLeft() + QPoint(50 + 6 * step + 2, 100);
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, at);
        QTest::qWait(20);
        QCOMPARE(dlg.PointGridWidget()->Model().FocusCell().row, 7);
        image = chart->grab().toImage();
        QVERIFY(RedDotAt(image, 1 + 50 + 6 * step));
        QVERIFY(!RedDotAt(image, 1 + 50 + 3 * step));
        dlg.grab().save(QString::fromStdString(
            (std::filesystem::temp_directory_path() / "plakon-chart-window.png").string()));
    }
};

QTEST_MAIN(ChartWindowWidgetTest)
#include "ChartWindowWidgetTest.moc"
