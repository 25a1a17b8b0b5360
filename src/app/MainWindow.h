#pragma once
#include <QDialog>
#include <QRect>
#include <map>
#include <memory>
#include <vector>

#include "app/InstrumentCommand.h"
#include "app/MainController.h"
#include "app/MainView.h"
#include "app/Texts.h"
#include "app/WindowLayout.h"
#include "platform/ProgramDirectory.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace plakon::grid {
class CellGrid;
}
namespace plakon::print {
class ChartView;
}

namespace plakon {

// The main window: the Qt face of MainController. Controls are laid out from the dialog
// template's rectangles in dialog units, converted with the dialog font's base units.
class MainWindow : public QDialog, public app::MainView {
    Q_OBJECT
  public:
    // startUpdater: whether the start may launch the updater (tests say no).
    explicit MainWindow(ProgramFiles files, bool startUpdater = true, QWidget* parent = nullptr);
    ~MainWindow() override;

    app::MainController& Controller() { return *controller_; }
    app::InstrumentCommand& Instrument() { return *instrument_; }
    // Runs work on this window's thread and waits for it (the download's worker reports so).
    void RunOnUi(const std::function<void()>& work);
    QWidget* Control(int id) const;
    grid::CellGrid* PointGridWidget() const { return grid_; }
    // Dialog units to pixels with this window's base units.
    QRect DialogRect(int x, int y, int width, int height) const;
    // A data file handed over by a second start of the program (HandedOverFiles): whether it
    // can be opened now, and opening it, the window brought to the front first.
    bool CanOpenHandedOverFile() const;
    void OpenHandedOverFile(const std::string& name);

    // MainView
    void SetLogText(const std::string& text) override;
    void SetListRows(const std::vector<app::ListRow>& rows,
                     const std::vector<bool>& ticks) override;
    void SetListRow(int row, const app::ListRow& texts) override;
    void SelectListRow(int row) override;
    void FocusList() override;
    void FocusPointGrid() override;
    grid::CellGridModel& PointGrid() override;
    std::string FieldText(app::Field field) const override;
    void SetFieldText(app::Field field, const std::string& text) override;
    void EnableCommand(app::Command command, bool on) override;
    bool IsCommandEnabled(app::Command command) const override;
    void ShowDownloadRunning(bool running) override;
    void ShowDownloadProgress(int percent) override;
    void SetCaption(const std::string& caption) override;
    void RedrawChart() override;
    app::Answer ShowMessage(const app::MessageBoxSpec& box) override;
    std::optional<std::string> AskFileName(const app::FileDialogSpec& dialog) override;
    settings::SettingsOutcome RunSystemSettings(settings::SystemSettingsSession& session) override;
    void RunAbout() override;
    std::optional<report::ReportEntries> RunReportParameters(
        const std::optional<report::ReportEntries>& last) override;
    bool OpenWithDefaultApplication(const std::string& path) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // Where every command the user starts (button, shortcut, menu, close box) begins: false,
    // with `refusal` shown, while a download runs; otherwise the field or cell being edited is
    // committed first.
    bool BeginCommand(const char* refusal = app::texts::kDownloadBusy);
    void BuildControls();
    void ConnectControls();
    void ShowListMenu(const QPoint& globalPos);
    QPoint ListMenuPosition() const;
    void ShowGridMenuFromKeyboard();
    void LoadLogo();
    // Places every control for the window's size, from where the template puts it.
    void ApplyResize();
    void PrintPreview();   // 1022
    void PrintSettings();  // 1023

    ProgramFiles files_;
    // The program, not the user, is changing the list: its signals are no user actions.
    bool updatingList_ = false;
    std::unique_ptr<app::MainController> controller_;
    instrument::SerialChannel serial_;
    std::unique_ptr<instrument::Ch375Device> usb_;
    std::unique_ptr<app::InstrumentCommand> instrument_;
    app::ResizeRule resize_;
    int baseX_ = 6;
    int baseY_ = 12;
    std::map<int, QWidget*> controls_;
    struct Placed {
        int id;  // the control's number, or its field's label's (ids::LabelOf)
        QWidget* widget;
        QRect home;  // where the template puts it
    };
    std::vector<Placed> placed_;
    std::map<int, QLineEdit*> fields_;
    QTableWidget* list_ = nullptr;
    grid::CellGrid* grid_ = nullptr;
    print::ChartView* chart_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* logo_ = nullptr;
    bool closing_ = false;
};

}  // namespace plakon
