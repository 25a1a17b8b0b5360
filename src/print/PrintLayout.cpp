#include "print/PrintLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "datafile/WorkingCopy.h"
#include "platform/Text.h"
#include "print/Chart.h"

namespace plakon::print {
namespace {

// The default font of a page: what the chart's axes are labelled with.
constexpr int kDefaultFontPoints = 10;

// The cross of the fonts at hand is a small Latin sign, far lighter than the CJK tick beside
// it; drawn as two strokes as tall as the tick and heavier than its line, a failure stands out
// at least as much as a pass.
void DrawFailMark(DrawingSurface& s, int x, int y, int lineHeight) {
    const int size = lineHeight * 3 / 5;
    const int top = y + (lineHeight - size) / 2;
    s.SetPen({PenStyle::Solid, std::max(1, PointsToHeight(s, 1)), kBlack});
    s.Line(x, top, x + size, top + size);
    s.Line(x, top + size, x + size, top);
    s.SetPen({});
}

// The text cut into lines no wider than width, at character boundaries.
std::vector<std::string> WrapText(DrawingSurface& s, const std::string& text, int width) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size();) {
        const size_t length =
            std::min(text.size() - i, Utf8CharacterLength(static_cast<unsigned char>(text[i])));
        const std::string character = text.substr(i, length);
        if (!lines.back().empty() && s.TextExtent(lines.back() + character).cx > width) {
            lines.emplace_back();
        }
        lines.back() += character;
        i += length;
    }
    return lines;
}

int BlocksFor(int points) {
    return (points + kPointsPerBlock - 1) / kPointsPerBlock;
}

// How the numbers under a chart of n positions d units apart are thinned so that they never
// overlap: every k-th number, k from 1, 2, 5, 10, 20, 50, ...
int NumberInterval(int positions, int d, int numberWidth) {
    static constexpr int kSteps[] = {1, 2, 5};
    for (int scale = 1;; scale *= 10) {
        for (int s : kSteps) {
            const int k = s * scale;
            // The first number, 1, stands k - 1 positions before the next one, k.
            const int gap = k == 1 ? d : (k - 1) * d;
            if (gap > numberWidth || k >= positions) {
                return k;
            }
        }
    }
}

}  // namespace

Pagination Paginate(std::span<const int> pointCounts, bool printData) {
    Pagination p;
    int page = 1;
    bool smallWaiting = false;
    for (size_t i = 0; i < pointCounts.size(); ++i) {
        const int n = pointCounts[i];
        PageEntry e;
        if (n > kSmallComponent) {
            if (smallWaiting) {
                ++page;
                smallWaiting = false;
            }
            e.page = page;
            if (printData && n > kPointsPerPage) {
                e.pages = (n + kPointsPerPage - 1) / kPointsPerPage;
            }
            page += e.pages;
        } else if (smallWaiting) {
            e.page = page;
            smallWaiting = false;
            ++page;
        } else {
            e.page = page;
            e.upperSlot = true;
            smallWaiting = true;
            if (i + 1 == pointCounts.size()) {
                ++page;
            }
        }
        p.entries.push_back(e);
    }
    p.pageCount = page - 1;
    return p;
}

Page::Page(DrawingSurface& surface)
    : s(surface),
      width(surface.Width()),
      height(surface.Height()),
      mx(width / 20),
      my(height / 20),
      cx(width / 2) {}

void Page::SelectFont(int points) {
    s.SetFont({kSongFace, PointsToHeight(s, points), 400});
}

void Page::DefaultFont() {
    SelectFont(kDefaultFontPoints);
}

void Page::Write(int x, int y, std::string text) {
    working = std::move(text);
    s.Text(x, y, working);
}

void PrintPageFrame(Page& page, const settings::PrintSettings& settings, int pageNumber,
                    int pageCount) {
    DrawingSurface& s = page.s;
    s.SetPen({});
    s.SetTextColour(kBlack);
    page.SelectFont(18);
    const Extent title = s.TextExtent(kPageTitle);
    page.Write(page.cx - title.cx / 2, page.my + title.cy / 2, kPageTitle);

    page.SelectFont(15);
    page.ch = page.MeasureWorking().cy;
    const int bottomLine = page.height - 2 * page.ch;
    const int bottomText = ToDevice(page.height - 1.5 * page.ch);
    if (settings.printFooter) {
        s.Line(page.mx, bottomLine, page.width - page.mx, bottomLine);
        page.Write(page.cx - s.TextExtent(settings.footer).cx / 2, bottomText, settings.footer);
    }
    if (settings.printHeader) {
        page.Write(page.cx - s.TextExtent(settings.header).cx / 2, page.my / 2, settings.header);
    }
    if (settings.printPageNumber) {
        s.Line(page.mx, bottomLine, page.width - page.mx, bottomLine);
        page.Write(page.width - 5 * page.mx, bottomText,
                   Format("第 %d 页 共 %d 页", pageNumber, pageCount));
    }
    s.Line(page.mx, page.my, page.width - page.mx, page.my);
    page.DefaultFont();
}

int PrintDataTable(Page& page, int y, const Component& c, int first) {
    DrawingSurface& s = page.s;
    page.SelectFont(12);
    const int ch = page.ch = page.MeasureWorking().cy;
    const int x0 = page.mx + 6 * ch;
    const int cl = (page.width - page.mx - x0) / 10;
    const int xr = x0 + 10 * cl;
    const int rh = ToDevice(1.5 * ch);
    const int t = y + ch;

    s.SetPen({});
    for (int i = 0; i <= 5; ++i) {
        s.Line(page.mx, t + i * rh, xr, t + i * rh);
    }
    for (int j = 0; j <= 10; ++j) {
        s.Line(x0 + j * cl, t, x0 + j * cl, t + 5 * rh);
    }
    s.Line(page.mx, t, page.mx, t + 5 * rh);

    static constexpr const char* kRowTitles[] = {"序号", "厚度值", "偏差", "相对偏差", "合格"};
    const int rowTop = t + ToDevice(0.4 * ch);
    for (int r = 0; r < 5; ++r) {
        page.Write(page.mx + ch / 2, rowTop + r * rh, kRowTitles[r]);
    }

    const int n = static_cast<int>(c.values.size());
    const int design = c.record.design;
    const int lower = design - std::abs(int(c.record.negative));
    const int upper = design + c.record.positive;
    for (int j = first; j < n && j < first + kPointsPerBlock; ++j) {
        const int x = x0 + ch / 2 + (j - first) * cl;
        const int v = c.values[size_t(j)];
        page.Write(x, rowTop, Format("%d", j + 1));
        page.Write(x, rowTop + rh, Format("%d", v));
        page.Write(x, rowTop + 2 * rh, Format("%d", v - design));
        if (design != 0) {
            const float relative = float(v - design) / float(design) * 100.0f;
            page.Write(x, rowTop + 3 * rh, Format("%0.1f%%", double(relative)));
        } else {
            page.Write(x, rowTop + 3 * rh, "∞");
        }
        if (lower <= v && v <= upper) {
            page.Write(x, rowTop + 4 * rh, "√");
        } else {
            // Written too, so that the page's text (a PDF's, say) still reads "×".
            page.Write(x, rowTop + 4 * rh, "×");
            DrawFailMark(s, x, rowTop + 4 * rh, ch);
        }
    }
    page.DefaultFont();
    return t + 6 * rh - ch / 2;
}

int PrintChart(Page& page, int y0, const Component& c) {
    DrawingSurface& s = page.s;
    const int mx = page.mx;
    page.SelectFont(12);
    s.Text(mx, y0, "统计图：(单位mm)");
    const Extent measured = page.MeasureWorking();
    const int ch = page.ch = measured.cy;
    const int w = measured.cx;
    page.DefaultFont();

    const int x0 = mx + 6 * ch;
    const int cl = (page.width - mx - x0) / 10;
    const int xe = x0 + 10 * cl;
    const int yt = y0 + ch;
    const int ya = yt + 8 * ch;
    const int a = ch / 2;

    s.SetPen({});
    s.Line(mx, ya, xe, ya);
    s.Line(xe, ya, xe - a, ya - a);
    s.Line(xe, ya, xe - a, ya + a);
    s.Line(mx, yt, mx, ya);
    s.Line(mx, yt, mx - a, yt + a);
    s.Line(mx, yt, mx + a, yt + a);
    const int t = (ya - yt) / 5;
    for (int i = 1; i <= 5; ++i) {
        s.Line(mx, ya - i * t, mx + ch / 5, ya - i * t);
    }

    // The range from the points, as the window's: extremes stored in a file that were not
    // brought up to date would put points off the scale.
    const ComponentRecord& r = c.record;
    const Requirement requirement = r.GetRequirement();
    const ChartRange range = RangeFromExtremes(
        ComputeChartExtremes(ComputeStatistics(c.values, requirement), requirement));
    float hi = range.upper;
    float lo = range.lower;
    const bool fixed = !(hi > lo);
    if (fixed) {
        lo = screen::kFixedLower;
        hi = screen::kFixedUpper;
    }
    const float scale = float(ya - yt) - 1.5f * float(ch);
    const int top = yt + ToDevice(1.5 * ch);
    auto yOf = [&](float v) { return ToDevice(float(ya) - (v - lo) / (hi - lo) * scale); };

    const ValueLabels labels = MakeValueLabels(lo, hi);
    const int labelTop = ToDevice(yt + 7.5 * ch);
    for (int i = 0; i < 5; ++i) {
        page.Write(mx - 2 * ch, labelTop - i * t, Format("%d", labels.first + i * labels.step));
    }

    // Up to 40 points at 40 fixed positions; more points divide the width among themselves.
    const int n = static_cast<int>(c.values.size());
    const int positions = std::max(n, kChartPositions);
    const int d = (xe - mx) / positions;
    for (int l = 1; l <= positions; ++l) {
        s.Line(mx + l * d, ya, mx + l * d, ya - ch / 3);
    }
    const int numberTop = ya + ch / 4;
    if (n <= kChartPositions) {
        for (int i = 0; i < n; ++i) {
            page.Write(ToDevice(mx + i * d - 0.2 * w), numberTop, Format("%d", i + 1));
        }
    } else {
        const int widest = s.TextExtent(Format("%d", n)).cx;
        const int interval = NumberInterval(positions, d, widest + widest / 2);
        const int shift = s.TextExtent("0").cx / 2;
        for (int i = 0; i < n; ++i) {
            if (i == 0 || (i + 1) % interval == 0) {
                page.Write(mx + i * d - shift, numberTop, Format("%d", i + 1));
            }
        }
    }

    const ReferenceLines lines =
        PlaceReferenceLines(ya, top, scale / (hi - lo), lo, hi, r.GetRequirement(), !fixed);
    s.SetPen({PenStyle::Solid, 1, kGreen});
    s.Line(mx, lines.design, xe, lines.design);
    s.SetPen({PenStyle::Dot, 1, kRed});
    s.Line(mx, lines.upper, xe, lines.upper);
    s.Line(mx, lines.lower, xe, lines.lower);

    s.SetPen({PenStyle::Solid, PointsToHeight(s, 5), kBlue});
    for (int i = 0; i < n; ++i) {
        const int x = mx + i * d;
        const int y = yOf(float(c.values[size_t(i)]));
        s.Line(x, y, x, y);
    }
    s.SetPen({});
    return y0 + 9 * ch;
}

PrintJob::PrintJob(std::filesystem::path workingCopy, std::vector<int> printList,
                   const settings::PrintSettings& settings, MessageSink showMessage)
    : workingCopy_(std::move(workingCopy)),
      printList_(std::move(printList)),
      settings_(settings),
      showMessage_(std::move(showMessage)) {}

bool PrintJob::Refresh() {
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(workingCopy_, ec);
    const auto size = ec ? 0 : std::filesystem::file_size(workingCopy_, ec);
    if (ec) {
        loaded_ = false;
        return false;
    }
    if (loaded_ && stamp == stamp_ && size == size_) {
        return true;
    }
    auto read = datafile::ReadDataFile(workingCopy_);
    ++reads_;
    if (!read.Ok()) {
        loaded_ = false;
        return false;
    }
    components_.clear();
    for (int row : printList_) {
        // A row the working copy does not hold prints as a component without points.
        components_.push_back(row >= 0 && size_t(row) < read->components.size()
                                  ? std::move(read->components[size_t(row)])
                                  : Component{});
    }
    stamp_ = stamp;
    size_ = size;
    loaded_ = true;
    paginated_ = false;
    return true;
}

int PrintJob::CountPrintPages() {
    if (printList_.empty() || !Refresh()) {
        pagination_ = {};
        paginated_ = false;
        return 0;
    }
    const bool printData = settings_.printData != 0;
    if (!paginated_ || paginatedWithData_ != printData) {
        std::vector<int> counts;
        counts.reserve(components_.size());
        for (const Component& c : components_) {
            counts.push_back(static_cast<int>(c.values.size()));
        }
        pagination_ = Paginate(counts, printData);
        paginated_ = true;
        paginatedWithData_ = printData;
        ++paginations_;
    }
    return pagination_.pageCount;
}

void PrintJob::PrintPage(DrawingSurface& surface, int p) {
    const int pageCount = CountPrintPages();
    Page page(surface);
    PrintPageFrame(page, settings_, p, pageCount);
    if (!loaded_) {
        if (!messageShown_ && showMessage_) {
            messageShown_ = true;
            showMessage_(kReadErrorText);
        }
        return;
    }
    // The entries are in page order: the page's own are the few from the first that does not
    // end before it.
    const auto& entries = pagination_.entries;
    const auto first = std::partition_point(
        entries.begin(), entries.end(), [p](const PageEntry& e) { return e.page + e.pages <= p; });
    int y = page.my;
    for (size_t k = size_t(first - entries.begin()); k < entries.size() && entries[k].page <= p;
         ++k) {
        const PageEntry& e = entries[k];
        const Component& c = components_[k];
        const ComponentRecord& r = c.record;
        const int n = static_cast<int>(c.values.size());
        // Average and extremes from the points, as the window, the workbook and the report
        // have them; a file's stored ones may be out of date.
        const Statistics stats = ComputeStatistics(c.values, r.GetRequirement());
        const int sheet = p - e.page;  // 0: the component's own page, then its follow-on pages
        page.SelectFont(13);
        y += ToDevice(2.5 * page.ch);
        if (sheet == 0) {
            // A name too long for the left column takes whole lines of its own, so that it
            // never runs into the figures of the right one.
            const std::string name = "构件名(描述信息)：" + r.Name();
            if (surface.TextExtent(name).cx > page.cx - page.mx - page.ch) {
                for (const std::string& line : WrapText(surface, name, page.width - 2 * page.mx)) {
                    page.Write(page.mx, y, line);
                    y += page.ch;
                }
            } else {
                page.Write(page.mx, y, name);
            }
            page.Write(page.cx, y, n > 0 ? Format("平均值： %d mm", stats.average) : kNoAverage);
            y += page.ch;
            page.Write(page.mx, y, Format("设计值： %d mm", int(r.design)));
            page.Write(page.cx, y,
                       Format("允许最大(最小)偏差：%d(%d) mm", int(r.positive), int(r.negative)));
            y += page.ch;
            page.Write(page.mx, y, Format("测点数： %d ", n));
            page.Write(page.cx, y,
                       n > 0 ? Format("厚度最大(最小)值： %d(%d) mm", stats.maximum, stats.minimum)
                             : kNoExtremes);
        } else {
            page.Write(page.mx, y, Format("构件名(描述信息)：%s（续）", r.Name().c_str()));
        }
        y += page.ch;
        page.Write(page.mx, y, "测量数据：(单位mm)");
        // What the marks of the tables judged, and against what: a page says so itself.
        page.Write(page.cx, y, kJudgementLine);
        const int lineBelow = ToDevice(1.5 * page.ch);
        page.DefaultFont();
        int blocks = 0;
        if (settings_.printData) {
            const int from = sheet * kPointsPerPage;
            const int to = std::min(n, from + kPointsPerPage);
            blocks = BlocksFor(to - from);
            for (int block = 0; block < blocks; ++block) {
                y += ToDevice(0.2 * page.ch);
                y = PrintDataTable(page, y, c, from + block * kPointsPerBlock);
            }
        }
        // Without a table (no points, or the data not printed) the chart's title goes below
        // this one, not on top of it.
        if (blocks == 0) {
            y += lineBelow;
        }
        if (settings_.printCurve && sheet == 0) {
            y = PrintChart(page, y, c);
        }
    }
}

std::vector<int> MakePrintList(int rowCount, const std::function<bool(int)>& checked,
                               int selectedRow) {
    std::vector<int> rows;
    for (int r = 0; r < rowCount; ++r) {
        if (checked(r)) {
            rows.push_back(r);
        }
    }
    if (rows.empty() && selectedRow >= 0 && selectedRow < rowCount) {
        rows.push_back(selectedRow);
    }
    return rows;
}

}  // namespace plakon::print
