#pragma once
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/Component.h"
#include "print/DrawingSurface.h"
#include "settings/PileIni.h"

// The printed pages: a page frame (title, header, footer, page number) and, per component,
// a text block, tables of its points and its chart, in the device's own units.
namespace plakon::print {

inline constexpr const char* kPageTitle = "TM60900 非金属板厚度测试仪测量数据结果";
inline constexpr const char* kReadErrorText = "文件读取错误！";
// The judgement behind the "合格" row: each point against its component's own design value and
// allowed deviations, as the data file stores them.
inline constexpr const char* kJudgementLine = "合格判定：逐点，按本构件的允许偏差";
// The average and the extremes of a component without points.
inline constexpr const char* kNoAverage = "平均值： —";
inline constexpr const char* kNoExtremes = "厚度最大(最小)值： —";
// A component with more points than this fills a page by itself.
inline constexpr int kSmallComponent = 10;
// Points per table block, and table blocks on one page.
inline constexpr int kPointsPerBlock = 10;
inline constexpr int kBlocksPerPage = 4;
inline constexpr int kPointsPerPage = kPointsPerBlock * kBlocksPerPage;
// Chart positions on paper for components of up to kPointsPerPage points.
inline constexpr int kChartPositions = 40;

// Where each component of the print list goes.
struct PageEntry {
    int page = 0;            // first page (from 1)
    bool upperSlot = false;  // opens its page; a second small component may follow
    int pages = 1;           // pages it takes: more than one when its tables continue
};
struct Pagination {
    std::vector<PageEntry> entries;
    int pageCount = 0;
};
// Small components (at most 10 points) two to a page in list order, every larger one alone;
// with tables printed, a component of more than 40 points continues its tables on the pages
// that follow.
Pagination Paginate(std::span<const int> pointCounts, bool printData);

// The state one page is drawn with: page geometry and the current line height.
struct Page {
    DrawingSurface& s;
    int width = 0, height = 0;
    int mx = 0, my = 0, cx = 0;
    int ch = 0;
    // The last line formatted on the page; tables and chart measure it for their line height.
    std::string working;

    explicit Page(DrawingSurface& surface);
    void SelectFont(int points);
    void DefaultFont();
    void Write(int x, int y, std::string text);
    Extent MeasureWorking() { return s.TextExtent(working); }
};

// The table of points first .. first + 9 (as far as there are points) at y; returns the
// position below it.
int PrintDataTable(Page& page, int y, const Component& c, int first);
// The chart of all points of c at y; returns the position below it.
int PrintChart(Page& page, int y, const Component& c);
// Title, header, footer, page number and the rule under the header.
void PrintPageFrame(Page& page, const settings::PrintSettings& settings, int pageNumber,
                    int pageCount);

// One preview or print job over the working copy. The working copy is read once and read
// again only when it has changed, and the pages are laid out once and again only when it or
// the choice of tables has changed, so a long job neither reads the file nor lays out all its
// components for every page; a working copy that cannot be read is reported once per job.
class PrintJob {
  public:
    using MessageSink = std::function<void(const std::string&)>;

    // printList: the list rows to print, in list order. settings is read for every page, so
    // a change takes effect on the next page drawn.
    PrintJob(std::filesystem::path workingCopy, std::vector<int> printList,
             const settings::PrintSettings& settings, MessageSink showMessage = {});

    // 0 when the working copy cannot be read or nothing is chosen.
    int CountPrintPages();
    // Draws page pageNumber (from 1).
    void PrintPage(DrawingSurface& surface, int pageNumber);

    // The working copy the pages are read from.
    const std::filesystem::path& WorkingCopy() const { return workingCopy_; }
    // Shows a message the way the job shows its own (nothing without a sink).
    void ShowMessage(const std::string& text) const {
        if (showMessage_) {
            showMessage_(text);
        }
    }

    // How often the working copy has been read and its pages laid out (for tests and
    // benchmarks).
    int FileReads() const { return reads_; }
    int Paginations() const { return paginations_; }

  private:
    bool Refresh();

    std::filesystem::path workingCopy_;
    std::vector<int> printList_;
    const settings::PrintSettings& settings_;
    MessageSink showMessage_;
    bool messageShown_ = false;

    bool loaded_ = false;
    std::filesystem::file_time_type stamp_{};
    uintmax_t size_ = 0;
    std::vector<Component> components_;  // the print list's components, in its order
    Pagination pagination_;
    bool paginated_ = false;  // pagination_ belongs to components_ and paginatedWithData_
    bool paginatedWithData_ = false;
    int reads_ = 0;
    int paginations_ = 0;
};

// The rows to print: every ticked row, else the selected row, else none.
std::vector<int> MakePrintList(int rowCount, const std::function<bool(int)>& checked,
                               int selectedRow);

}  // namespace plakon::print
