// The grid on screen: mouse and keys reach the model, the edit window lies over the
// edited cell, the context menu obeys the lock, and a filled grid paints its colours.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

#include "grid/CellEdit.h"
#include "grid/CellGrid.h"
#include "grid/CellTip.h"
#include "grid/PointGrid.h"

using namespace plakon::grid;

namespace {

// The texts the main window puts in a point's row: value v against design value 100,
// pass within +10 / -5.
void FillPoints(CellGridModel& g, int points) {
    g.SetRedraw(false);
    g.DeleteNonFixedRows();
    g.SetRowCount(points + 1);
    for (int r = 1; r <= points; ++r) {
        const int v = 90 + (r * 7) % 25;
        const bool pass = v >= 95 && v <= 110;
        g.SetRowHeight(r, 20);
        g.SetItemText(r, 0, std::to_string(r));
        g.SetItemText(r, 1, std::to_string(v));
        g.SetItemText(r, 2, std::to_string(v - 100));
        char rel[32];
        std::snprintf(rel, sizeof rel, "%0.2f%%", (v - 100) / 100.0 * 100);
        g.SetItemText(r, 3, rel);
        g.SetItemText(r, 4, pass ? "√" : "×");
        g.SetItemFgColour(r, 4, pass ? kPassColour : kFailColour);
    }
    g.SetRedraw(true, true);
}

}  // namespace

class CellGridWidgetTest : public QObject {
    Q_OBJECT

  private:
    CellGrid* grid = nullptr;
    bool locked = false;
    std::vector<GridNotification> log;

    QPoint CentreOf(int row, int col) const {
        const Rect r = *grid->Model().CellRect(row, col);
        return QPoint(r.x + r.width / 2, r.y + r.height / 2);
    }

  private slots:
    void init() {
        locked = false;
        log.clear();
        grid = new CellGrid;
        grid->resize(560, 300);
        SetUpPointGrid(grid->Model(), [this] { return locked; });
        grid->Model().SetNotifyHandler([this](const GridNotification& n) { log.push_back(n); });
        FillPoints(grid->Model(), 30);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid));
    }

    void cleanup() {
        delete grid;
        grid = nullptr;
    }

    void viewportSizeReachesTheModel() {
        QCOMPARE(grid->Model().ViewportWidth(), grid->viewport()->width());
        QCOMPARE(grid->Model().ViewportHeight(), grid->viewport()->height());
        QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    }

    void clickAndTypingReachTheModel() {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CentreOf(4, 1));
        QCOMPARE(grid->Model().FocusCell(), (CellId{4, 1}));
        QVERIFY(grid->hasFocus());

        QTest::keyClick(grid, Qt::Key_9);
        QVERIFY(grid->Model().IsEditing());
        QWidget* edit = QApplication::focusWidget();
        QCOMPARE(edit, static_cast<QWidget*>(grid->EditWindow()));
        QTest::keyClicks(edit, "5");
        QCOMPARE(grid->EditWindow()->text(), QStringLiteral("95"));
        QTest::keyClick(edit, Qt::Key_Return);

        QVERIFY(!grid->Model().IsEditing());
        QVERIFY(!grid->EditWindow()->isVisible());
        QCOMPARE(grid->Model().GetItemText(4, 1), std::string("95"));
        QCOMPARE(log.back().code, kNotifyEndEdit);
        QCOMPARE(log.back().text, std::string("95"));
        QVERIFY(grid->hasFocus());
    }

    void editWindowLiesOverTheEditedCell() {
        grid->Model().SetFocusCell(12, 1);
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(grid->Model().IsEditing());
        const Rect cell = *grid->Model().CellRect(12, 1);
        QCOMPARE(grid->EditWindow()->geometry().topLeft(), QPoint(cell.x, cell.y));
        QCOMPARE(grid->EditWindow()->height(), cell.height);
        QVERIFY(grid->EditWindow()->isVisible());
        QCOMPARE(grid->EditWindow()->text(),
                 QString::fromStdString(grid->Model().GetItemText(12, 1)));

        // Down ends it, stores and goes on in the cell below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(grid->Model().IsEditing());
        QCOMPARE(grid->Model().Edit()->row, 13);
        const Rect below = *grid->Model().CellRect(13, 1);
        QCOMPARE(grid->EditWindow()->geometry().topLeft(), QPoint(below.x, below.y));
        QCOMPARE(grid->EditWindow()->selectedText(), grid->EditWindow()->text());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!grid->Model().IsEditing());
        QCOMPARE(log.back().code, kNotifyEndEdit);
    }

    void tabMovesBetweenCellsInsteadOfLeavingTheGrid() {
        grid->Model().SetFocusCell(3, 4);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->Model().FocusCell(), (CellId{4, 1}));
        QVERIFY(grid->hasFocus());
    }

    // Tab from the widget before it: the grid shows a focus cell in the first value, and the
    // arrows, End and Home act at once.
    void tabIntoTheGridGivesAFocusCellTheKeysWorkOn() {
        QWidget window;
        auto* before = new QLineEdit(&window);
        grid->setParent(&window);
        grid->move(0, 30);
        QWidget::setTabOrder(before, grid);
        window.resize(600, 340);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->Model().FocusCell(), (CellId{1, kPointValueColumn}));
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->Model().FocusCell(), (CellId{2, kPointValueColumn}));
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->Model().FocusCell(), (CellId{30, kPointValueColumn}));
        QTest::keyClick(grid, Qt::Key_Home);
        QCOMPARE(grid->Model().FocusCell(), (CellId{1, kPointValueColumn}));
        grid->setParent(nullptr);  // the fixture deletes it
    }

    void clickOnTheFocusCellEditsOnRelease() {
        grid->Model().SetFocusCell(6, 1);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, CentreOf(6, 1));
        QVERIFY(!grid->Model().IsEditing());
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, CentreOf(6, 1));
        QVERIFY(grid->Model().IsEditing());
        QVERIFY(grid->EditWindow()->isVisible());
    }

    void menuIsNotOfferedWhileLocked() {
        locked = true;
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, CentreOf(3, 1));
        QVERIFY(grid->OpenMenu() == nullptr);

        locked = false;
        int command = 0;
        grid->Model().SetMenuCommandHandler([&](int id) { command = id; });
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, CentreOf(3, 1));
        auto* menu = qobject_cast<QMenu*>(grid->OpenMenu());
        QVERIFY(menu != nullptr);
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("删除测点"));
        QVERIFY(actions[0]->isEnabled());
        QCOMPARE(actions[1]->text(), QStringLiteral("增加测点"));
        actions[1]->trigger();
        QCOMPARE(command, kCommandAddPoint);
        menu->close();
    }

    void typingWhileLockedOpensNoEdit() {
        locked = true;
        grid->Model().SetFocusCell(4, 1);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_7);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CentreOf(4, 1));
        QVERIFY(!grid->Model().IsEditing());
        QVERIFY(!grid->EditWindow()->isVisible());
        // QTest remembers the double click's button as held; let it go for the next test.
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, CentreOf(4, 1));
    }

    void titleTipShowsAClippedTextAndPassesAClickOn() {
        const std::string longText = "这是一个很长的构件描述文字，超出单元格";
        grid->Model().SetItemText(3, 3, longText);
        QTest::mouseMove(grid->viewport(), CentreOf(3, 3));
        QTRY_VERIFY_WITH_TIMEOUT(grid->TipWindow()->isVisible(), 2000);
        QCOMPARE(grid->TipWindow()->Text(), QString::fromStdString(longText));
        const QPoint cellTopLeft = grid->viewport()->mapToGlobal(
            QPoint(grid->Model().CellRect(3, 3)->x, grid->Model().CellRect(3, 3)->y));
        QCOMPARE(grid->TipWindow()->geometry().topLeft(), cellTopLeft);
        QVERIFY(grid->TipWindow()->width() > grid->Model().ColumnWidth(3));

        // A press on the tip hides it and reaches the grid below.
        QTest::mousePress(grid->TipWindow(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!grid->TipWindow()->isVisible());
        QCOMPARE(grid->Model().FocusCell(), (CellId{3, 3}));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, CentreOf(3, 3));
        QCOMPARE(grid->Model().Mode(), MouseMode::Nothing);

        // No tip for a text that fits.
        QTest::mouseMove(grid->viewport(), CentreOf(5, 1));
        QTest::qWait(600);
        QVERIFY(!grid->TipWindow()->isVisible());
    }

    void copyGoesToTheSystemClipboard() {
        grid->Model().SetFocusCell(2, 1);
        grid->Model().SelectRange({2, 1, 3, 2});
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        const std::string expected =
            grid->Model().GetItemText(2, 1) + "\t" + grid->Model().GetItemText(2, 2) + "\n" +
            grid->Model().GetItemText(3, 1) + "\t" + grid->Model().GetItemText(3, 2);
        QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), expected);
    }

    void filledGridPaintsItsColours() {
        auto& g = grid->Model();
        FillPoints(g, 1024);
        g.SetFocusCell(515, 1);
        g.SelectRange({515, 0, 515, 4});
        g.EnsureVisible(515, 1);
        grid->repaint();
        const QImage shot = grid->grab().toImage();
        const QString path =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("grid-filled.png");
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));

        const QPoint offset = grid->viewport()->geometry().topLeft();
        auto colourAt = [&](int row, int col, int dx) {
            const Rect r = *g.CellRect(row, col);
            return shot.pixelColor(offset + QPoint(r.x + dx, r.y + r.height / 2));
        };
        // An unselected value cell: the program's background; a header: button face.
        const int plain = g.TopRow();
        QCOMPARE(colourAt(plain, 2, 4), QColor(66, 171, 145));
        QCOMPARE(colourAt(0, 2, 4), QColor(ToQColor(g.FixedBkColour())));
        // The grid line at a cell's right edge.
        const Rect r = *g.CellRect(plain, 2);
        QCOMPARE(shot.pixelColor(offset + QPoint(r.Right() - 1, r.y + 5)), QColor(192, 192, 192));
        // The pass and fail marks are drawn in their own colours. They are antialiased, and a
        // thin font's "×" has hardly a pixel of the pure colour, so a pixel counts when its
        // colour's channel stands well above the other two (the cells' green-blue background
        // does not).
        auto sawColour = [&](int row, QColor want) {
            const Rect mark = *g.CellRect(row, 4);
            for (int x = mark.x; x < mark.Right(); ++x)
                for (int y = mark.y; y < mark.Bottom(); ++y) {
                    const QColor c = shot.pixelColor(offset + QPoint(x, y));
                    const int r = c.red(), gr = c.green(), b = c.blue();
                    const int lead = want.red() ? r - std::max(gr, b) : gr - std::max(r, b);
                    if (lead >= 60)
                        return true;
                }
            return false;
        };
        int passRow = -1;
        int failRow = -1;
        for (int row = plain; row < plain + 8; ++row)
            (g.GetItemText(row, 4) == "√" ? passRow : failRow) = row;
        QVERIFY(passRow > 0 && failRow > 0);
        QVERIFY(sawColour(passRow, QColor(0, 255, 0)));
        QVERIFY(sawColour(failRow, QColor(255, 0, 0)));
        QVERIFY(!sawColour(failRow, QColor(0, 255, 0)));
    }
};

QTEST_MAIN(CellGridWidgetTest)
#include "CellGridWidgetTest.moc"
