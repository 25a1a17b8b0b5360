#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QThread>

#include "app/Texts.h"
#include "grid/CellGrid.h"
#include "grid/PointGrid.h"
#include "instrument/LibusbCh375.h"
#include "platform/Utf8.h"
#include "print/ChartView.h"
#include "print/PrintPreview.h"
#include "print/PrintSettingsDialog.h"
#include "report/ReportParamsDialog.h"
#include "settings/AboutDialog.h"
#include "settings/DialogUnits.h"
#include "settings/SystemSettingsDialog.h"
#include "update/Launcher.h"

namespace plakon {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

struct FieldSpec {
    int id;
    const char* label;
    int x, y, w, h;
    int maxLength;  // 0: no limit (read-only results)
    bool digits;
};

// Edits of the three group boxes and their labels.
constexpr FieldSpec kFields[] = {
    {app::ids::kName, "(构件名)描述信息： ", 112, 18, 73, 14, 40, false},
    {app::ids::kDesign, "设计值(mm)： ", 112, 36, 73, 14, 4, true},
    {app::ids::kPositive, "允许正偏差(mm)： ", 112, 54, 73, 14, 3, true},
    {app::ids::kNegative, "允许负偏差(mm)： ", 111, 72, 73, 14, 3, true},
    {app::ids::kAverage, "平均值(mm)： ", 296, 18, 73, 14, 0, false},
    {app::ids::kMaximum, "最大值(mm)： ", 296, 36, 73, 14, 0, false},
    {app::ids::kMinimum, "最小值(mm)： ", 296, 54, 73, 14, 0, false},
    {app::ids::kLargestPositive, "最大正偏差： ", 296, 72, 73, 14, 0, false},
    {app::ids::kLargestNegative, "最大负偏差： ", 296, 89, 73, 14, 0, false},
    {app::ids::kPointCount, "测点数： ", 493, 18, 73, 14, 0, false},
    {app::ids::kPassRate, "合格率： ", 493, 36, 73, 14, 0, false},
    {app::ids::kAboveRate, "正偏差超标率： ", 493, 54, 73, 14, 0, false},
    {app::ids::kBelowRate, "负偏差超标率： ", 493, 72, 73, 14, 0, false},
};

struct ButtonSpec {
    int id;
    const char* caption;
    int x, y, w, h;
};

constexpr ButtonSpec kButtons[] = {
    {app::ids::kOpen, "打开文件 ", 169, 398, 53, 22},
    {app::ids::kReadInstrument, "读取仪表记录 ", 229, 398, 53, 22},
    {app::ids::kReport, "生成报告 ", 289, 398, 53, 22},
    {app::ids::kPrintPreview, "打印预览 ", 349, 398, 53, 22},
    {app::ids::kPrintSettings, "打印设置 ", 409, 398, 53, 22},
    {app::ids::kSystemSettings, "系统设置 ", 469, 398, 53, 22},
    {app::ids::kSave, "保存 ", 529, 398, 53, 22},
    {app::ids::kClearLog, "清除信息 ", 504, 428, 47, 19},
    {app::ids::kAbout, "关于... ", 504, 1455, 47, 19},
};

// The component list. Names begin with digits ("3层楼板1"), and digits typed after adding or
// deleting a point are meant for a value: typing never searches the list. Home and End go to
// the first and last component, not to the first and last column.
class ComponentList : public QTableWidget {
  public:
    using QTableWidget::QTableWidget;
    void keyboardSearch(const QString&) override {}

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (action == MoveHome || action == MoveEnd) {
            modifiers |= Qt::ControlModifier;
        }
        return QTableWidget::moveCursor(action, modifiers);
    }
};

// The keys that open a context menu from the keyboard.
bool IsMenuKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu ||
           (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

// The list, the grid and the log draw no focus of their own that stands out from their
// selection: a frame in the highlight colour says which of them has the keyboard. The frame
// keeps its width, so nothing inside moves when the focus comes and goes.
void ShowFocusFrame(QWidget* w) {
    w->setStyleSheet(
        QStringLiteral("QAbstractScrollArea { border: 2px solid palette(midlight); }"
                       "QAbstractScrollArea:focus { border: 2px solid palette(highlight); }"));
}

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
    font.setPointSize(9);
    return font;
}

}  // namespace

MainWindow::MainWindow(ProgramFiles files, bool startUpdater, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      files_(std::move(files)) {
    setFont(DialogFont());
    settings::DialogUnits units(*this);
    baseX_ = units.BaseX();
    baseY_ = units.BaseY();
    BuildControls();
    controller_ = std::make_unique<app::MainController>(*this, files_);
    usb_ = std::make_unique<instrument::LibusbCh375>();
    serial_.SetMessageSink([this](const std::string& text) {
        RunOnUi([&] { ShowMessage({text, "Plakon", app::Buttons::Ok, app::Icon::Warning, 0}); });
    });
    instrument_ = std::make_unique<app::InstrumentCommand>(
        *controller_, *this, [this](const std::function<void()>& work) { RunOnUi(work); }, serial_,
        *usb_);
    ConnectControls();
    const QSize templateSize = DialogRect(0, 0, 600, 480).size();
    resize(templateSize);
    // A laptop's screen less its title and task bars; the grid and the chart give up height,
    // the group boxes width, and below this the fields would be cut.
    setMinimumSize(QSize(1000, 640).boundedTo(templateSize));
    // The first size notification records the template size; later ones move the controls.
    resize_.OnSize(width(), height(), INT_MAX, INT_MAX);
    const bool automaticUpdate = controller_->Initialise();
    // The grid's menu commands, too, begin as every other command does.
    grid_->Model().SetMenuCommandHandler([this](int id) {
        if (!BeginCommand()) {
            return;
        }
        if (id == app::ids::kAddPoint) {
            controller_->AddPoint();
        } else if (id == app::ids::kDeletePoint) {
            controller_->DeletePoint();
        }
    });
    LoadLogo();
    if (startUpdater && automaticUpdate) {
        update::StartUpdater(files_.ReadOnlyDir(), update::UpdateMode::Automatic);
    }
    setWindowState(Qt::WindowMaximized);
}

MainWindow::~MainWindow() {
    // The grid and its in-place editor outlive the controller (child widgets go last): an
    // edit still open would report its end to a controller that is gone.
    grid_->Model().SetNotifyHandler(nullptr);
    grid_->Model().SetMenuCommandHandler(nullptr);
}

QRect MainWindow::DialogRect(int x, int y, int w, int h) const {
    return QRect(x * baseX_ / 4, y * baseY_ / 8, w * baseX_ / 4, h * baseY_ / 8);
}

QWidget* MainWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void MainWindow::BuildControls() {
    struct Group {
        int id;
        const char* caption;
        int x, y, w, h;
    };
    const Group groups[] = {{1000, "构件要求 ", 11, 1, 187, 110},
                            {1001, "测试结果 ", 207, 1, 187, 110},
                            {1002, "结果统计 ", 403, 1, 187, 110}};
    for (const Group& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.caption), this);
        box->setGeometry(DialogRect(g.x, g.y, g.w, g.h));
        controls_[g.id] = box;
    }
    for (const FieldSpec& f : kFields) {
        const Group& group = f.x < 207 ? groups[0] : f.x < 403 ? groups[1] : groups[2];
        auto* label = new QLabel(QString::fromUtf8(f.label), this);
        int labelX = group.x + 6;
        label->setGeometry(DialogRect(labelX, f.y + 2, f.x - labelX - 1, 10));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        placed_.push_back({app::ids::LabelOf(f.id), label, label->geometry()});
        auto* edit = new QLineEdit(this);
        edit->setGeometry(DialogRect(f.x, f.y, f.w, f.h));
        if (f.maxLength > 0) {
            edit->setMaxLength(f.maxLength);
        } else {
            edit->setReadOnly(true);
            // Results can be selected and copied with the mouse; Tab goes past them to the
            // next thing that can be changed.
            edit->setFocusPolicy(Qt::ClickFocus);
        }
        if (f.digits) {
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        edit->installEventFilter(this);
        controls_[f.id] = edit;
        fields_[f.id] = edit;
    }

    list_ = new ComponentList(0, 4, this);
    list_->setGeometry(DialogRect(9, 119, 148, 294));
    list_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("构件名"),
                                      QStringLiteral("测点数"), QStringLiteral("合格率")});
    const int widths[] = {50, 80, 50, 50};
    for (int c = 0; c < 4; ++c)
        list_->setColumnWidth(c, widths[c]);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->horizontalHeader()->setSectionsMovable(true);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab moves on to the next control, as everywhere else in the window.
    list_->setTabKeyNavigation(false);
    list_->installEventFilter(this);
    ShowFocusFrame(list_);
    controls_[app::ids::kComponentList] = list_;

    grid_ = new grid::CellGrid(this);
    grid_->setGeometry(DialogRect(161, 119, 428, 133));
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    ShowFocusFrame(grid_);
    controls_[app::ids::kPointGrid] = grid_;

    chart_ = new print::ChartView(this);
    chart_->setGeometry(DialogRect(162, 253, 427, 140));
    chart_->setAttribute(Qt::WA_TransparentForMouseEvents);
    controls_[app::ids::kChartArea] = chart_;

    log_ = new QPlainTextEdit(this);
    log_->setGeometry(DialogRect(11, 429, 410, 51));
    // Messages can be read, selected and copied, never typed over.
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShowFocusFrame(log_);
    controls_[app::ids::kLog] = log_;

    // The download's progress, beside the log where its lines come in; shown only while
    // records arrive.
    progress_ = new QProgressBar(this);
    progress_->setGeometry(DialogRect(427, 452, 124, 11));
    progress_->setRange(0, 100);
    progress_->setFormat(QStringLiteral("已接收 %p%"));
    progress_->hide();
    controls_[app::ids::kProgress] = progress_;

    logo_ = new QLabel(this);
    logo_->setGeometry(DialogRect(608, 429, 56, 46));
    logo_->setAlignment(Qt::AlignCenter);
    controls_[app::ids::kLogo] = logo_;

    for (const ButtonSpec& b : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setGeometry(DialogRect(b.x, b.y, b.w, b.h));
        // Enter never presses a button of this window by default.
        button->setAutoDefault(false);
        button->setDefault(false);
        controls_[b.id] = button;
    }
    // The about button lies outside the window: Tab passing over it would leave no control
    // showing the focus.
    Control(app::ids::kAbout)->setFocusPolicy(Qt::NoFocus);
    for (const auto& [id, widget] : controls_) {
        placed_.push_back({id, widget, widget->geometry()});
    }
}

void MainWindow::ConnectControls() {
    auto button = [this](int id) { return static_cast<QPushButton*>(Control(id)); };
    app::MainController& c = *controller_;
    // Every command passes BeginCommand first.
    auto command = [this](std::function<void()> act) {
        return [this, act = std::move(act)] {
            if (BeginCommand()) {
                act();
            }
        };
    };
    connect(button(app::ids::kOpen), &QPushButton::clicked, this,
            command([&c] { c.OpenDataFile(); }));
    connect(button(app::ids::kSave), &QPushButton::clicked, this,
            command([&c] { c.SaveDataFile(); }));
    // While a download runs, the same button stops it.
    connect(button(app::ids::kReadInstrument), &QPushButton::clicked, this, [this] {
        if (instrument_->Running()) {
            instrument_->Cancel();
        } else if (BeginCommand() && instrument_->Run()) {
            // Nothing is edited from here on, even before the worker's first word arrives.
            ShowDownloadRunning(true);
        }
    });
    connect(button(app::ids::kSystemSettings), &QPushButton::clicked, this,
            command([&c] { c.SystemSettings(); }));
    connect(button(app::ids::kReport), &QPushButton::clicked, this,
            command([&c] { c.GenerateReport(); }));
    connect(button(app::ids::kPrintPreview), &QPushButton::clicked, this,
            command([this] { PrintPreview(); }));
    connect(button(app::ids::kPrintSettings), &QPushButton::clicked, this,
            command([this] { PrintSettings(); }));
    chart_->SetSource([&c] {
        print::ChartInput in;
        in.componentShown = c.Flags().componentShown && c.Session().HasCurrent();
        in.values = c.Current().values;
        in.requirement = c.Current().Shown();
        in.range = c.Current().chart;
        in.highlighted = c.HighlightedPoint();
        in.step = c.ChartStep();
        return in;
    });
    const QRect chart = chart_->geometry();
    c.SetChartRect(chart.left(), chart.top(), chart.left() + chart.width(),
                   chart.top() + chart.height());
    connect(button(app::ids::kClearLog), &QPushButton::clicked, this, [&c] { c.ClearLog(); });
    connect(button(app::ids::kAbout), &QPushButton::clicked, this, command([this] { RunAbout(); }));

    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (!updatingList_) {
            controller_->ShowComponent(row);
        }
    });
    // The highlighted row and the shown component never disagree: moving the current row by
    // keyboard (arrows, Page keys, type-ahead) shows that component, as a click does.
    connect(list_, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (row >= 0 && row != previous && !updatingList_) {
                    controller_->ShowComponent(row);
                }
            });
    // A tick the user sets or clears; the program's own ticks come from the session.
    connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!updatingList_ && item->column() == 0) {
            controller_->TickRow(item->row(), item->checkState() == Qt::Checked);
        }
    });
    // The shortcuts of every desktop program, acting only when their button would.
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, command([this] {
                if (Control(app::ids::kOpen)->isEnabled()) {
                    controller_->OpenDataFile();
                }
            }));
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, command([this] {
                if (Control(app::ids::kSave)->isEnabled()) {
                    controller_->SaveDataFile();
                }
            }));
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowListMenu(list_->viewport()->mapToGlobal(pos)); });
}

void MainWindow::ShowListMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QAction* selectAll = menu.addAction(QStringLiteral("全选"));
    QAction* import = menu.addAction(QStringLiteral("导入文件"));
    QAction* saveSelected = menu.addAction(QStringLiteral("另存选中构件"));
    QAction* exportExcel = menu.addAction(QStringLiteral("导出Excel表格…"));
    QAction* chosen = menu.exec(globalPos);
    if (!chosen || !BeginCommand()) {
        return;
    }
    if (chosen == selectAll) {
        controller_->SelectAll();
    } else if (chosen == import) {
        controller_->ImportDataFile();
    } else if (chosen == saveSelected) {
        controller_->SaveSelectedComponents();
    } else if (chosen == exportExcel) {
        controller_->ExportExcel();
    }
}

void MainWindow::LoadLogo() {
    QPixmap logo(Q(PathToUtf8(files_.Logo())));
    if (!logo.isNull()) {
        logo_->setPixmap(logo);
    }
}

// Where a menu opened from the keyboard appears: below the left part of the current row.
QPoint MainWindow::ListMenuPosition() const {
    QRect row = list_->visualRect(list_->currentIndex());
    if (!row.isValid()) {
        row = QRect(0, 0, list_->viewport()->width(), 0);
    }
    return list_->viewport()->mapToGlobal(QPoint(row.left() + 8, row.bottom()));
}

// The point grid's menu for the keyboard: at the focus cell, acting on its row, as a right
// click on that cell would.
void MainWindow::ShowGridMenuFromKeyboard() {
    grid::CellGridModel& g = grid_->Model();
    const grid::CellId focus = g.FocusCell();
    QPoint at(g.FixedColumnsWidth() + 8, g.FixedRowsHeight() / 2);
    if (focus.row >= 1) {
        g.EnsureVisible(focus.row, focus.col);
        if (auto cell = g.CellRect(focus.row, focus.col)) {
            at = QPoint(cell->x + cell->width / 2, cell->y + cell->height / 2);
        }
    }
    auto items = g.RightButtonDown(grid::MouseEvent{at.x(), at.y(), false, false});
    if (!items) {
        return;
    }
    QMenu menu(this);
    for (const grid::MenuItem& item : *items) {
        QAction* action = menu.addAction(Q(item.text));
        action->setEnabled(item.enabled);
        action->setData(item.id);
    }
    if (QAction* chosen = menu.exec(grid_->viewport()->mapToGlobal(at))) {
        g.ContextMenuCommand(chosen->data().toInt());
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The Menu key and Shift+F10 open the list's and the grid's menus at the current row.
    const bool menuKey =
        event->type() == QEvent::KeyPress && IsMenuKey(static_cast<QKeyEvent*>(event));
    const bool keyboardMenu =
        event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    // The grid keeps Tab for moving between its cells; Ctrl+Tab and Ctrl+Shift+Tab leave it
    // for the next and the previous control, so the keyboard never gets stuck in it.
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab &&
                               !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    if ((menuKey || keyboardMenu) && (watched == list_ || watched == grid_)) {
        if (watched == list_) {
            ShowListMenu(ListMenuPosition());
        } else {
            ShowGridMenuFromKeyboard();
        }
        return true;
    }
    if (grid_ && watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        controller_->GridPressed();
        return false;
    }
    for (int id = app::ids::kName; id <= app::ids::kNegative; ++id) {
        if (watched != fields_[id]) {
            continue;
        }
        const auto field = static_cast<app::Field>(id - app::ids::kName);
        if (event->type() == QEvent::FocusOut) {
            controller_->FieldFocusLost(field);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                controller_->EnterInField(field);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        return;  // Enter never closes the window
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (BeginCommand()) {
            RunAbout();  // the help key: the about box, with the online update
        }
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // A stray Escape never ends the program: only a running download stops. The close
        // box and Alt+F4 close the window.
        if (instrument_->Running()) {
            instrument_->Cancel();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

bool MainWindow::BeginCommand(const char* refusal) {
    if (instrument_->Running()) {
        ShowMessage({refusal, "提示", app::Buttons::Ok, app::Icon::Information, 0});
        return false;
    }
    // A shortcut or a menu leaves the focus where it is: a value still being typed into a
    // requirement field or a grid cell is entered now, exactly as leaving it would, so the
    // command (and its save question) sees it.
    if (grid_->Model().IsEditing()) {
        grid_->Model().EndEdit(grid::KeyEvent::Of(grid::Key::Enter));
    }
    QWidget* focused = focusWidget();
    for (int id = app::ids::kName; id <= app::ids::kNegative; ++id) {
        if (focused && focused == fields_[id]) {
            controller_->FieldFocusLost(static_cast<app::Field>(id - app::ids::kName));
        }
    }
    return true;
}

bool MainWindow::CanOpenHandedOverFile() const {
    // Not while one of the program's dialogs waits for an answer (the file would open behind
    // it), while the print preview hides the window, while it closes or while a download runs.
    return isVisible() && !closing_ && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget() && !instrument_->Running();
}

void MainWindow::OpenHandedOverFile(const std::string& name) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    if (BeginCommand()) {
        controller_->OpenDataFile(name);
    }
}

void MainWindow::RunOnUi(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        this, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The download writes the user's new data file: it must end before the window does.
    if (!closing_ && !BeginCommand(app::texts::kDownloadRunning)) {
        event->ignore();
        return;
    }
    if (closing_ || controller_->CloseMainWindow()) {
        closing_ = true;
        event->accept();
        QDialog::done(QDialog::Accepted);
    } else {
        event->ignore();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    QSize screenSize = screen() ? screen()->size() : QSize(INT_MAX, INT_MAX);
    if (resize_.OnSize(width(), height(), screenSize.width(), screenSize.height())) {
        ApplyResize();
    }
}

void MainWindow::ApplyResize() {
    const app::ResizeRule::Delta d = resize_.FromTemplate();
    for (const Placed& p : placed_) {
        const QRect& h = p.home;
        const app::ResizeRule::Rect moved = app::ResizeRule::Move(
            p.id, {h.left(), h.top(), h.left() + h.width(), h.top() + h.height()}, d);
        const QRect to(moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
        if (p.widget->geometry() != to) {
            p.widget->setGeometry(to);
            p.widget->update();
        }
    }
    // The grid's value columns share the width the grid has beyond the template's.
    for (const Placed& p : placed_) {
        if (p.widget == grid_) {
            grid::FitPointColumns(grid_->Model(), grid_->width() - p.home.width());
        }
    }
    QRect chart = chart_->geometry();
    controller_->SetChartRect(chart.left(), chart.top(), chart.left() + chart.width(),
                              chart.top() + chart.height());
    RedrawChart();
}

void MainWindow::PrintPreview() {
    print::PrintJob job(files_.WorkingCopy(), controller_->PrintList(),
                        controller_->Configuration().print, [this](const std::string& text) {
                            ShowMessage({text, "提示", app::Buttons::Ok, app::Icon::None, 0});
                        });
    // Printing to a file never writes over the data that is open.
    const std::string open = controller_->CurrentDataFile();
    print::RunPrintPreview(this, job, {Utf8Path(open)});
}

void MainWindow::PrintSettings() {
    print::PrintSettingsSession session(files_.PileIni(), controller_->Configuration().print);
    print::PrintSettingsDialog dialog(session, this);
    dialog.exec();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        controller_->ChartClick(event->position().toPoint().x(), event->position().toPoint().y());
    }
    QDialog::mousePressEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The about item that the window's system menu carries on other platforms, on the
    // window's background only: a control's right-click opens its own menu or none. From the
    // keyboard (the Menu key or Shift+F10 on a control without a menu of its own) it opens at
    // the control that has the focus.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QWidget* focused = focusWidget();
        at =
            focused ? focused->mapToGlobal(focused->rect().center()) : mapToGlobal(rect().center());
    } else if (QWidget* child = childAt(event->pos());
               child && !qobject_cast<QGroupBox*>(child) && !qobject_cast<QLabel*>(child)) {
        return;
    }
    QMenu menu(this);
    QAction* about = menu.addAction(QStringLiteral("关于 TK(&A)..."));
    if (menu.exec(at) == about && BeginCommand()) {
        RunAbout();
    }
}

}  // namespace plakon
