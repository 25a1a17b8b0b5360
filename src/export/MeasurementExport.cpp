#include "export/MeasurementExport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <numeric>
#include <vector>

#include "model/Csv.h"
#include "model/Statistics.h"
#include "platform/BinaryFile.h"
#include "platform/Utf8.h"
#include "report/Judgement.h"

namespace plakon::exports {
namespace {

// Columns are as wide as their widest text in widths of the digit 0: a Chinese character
// takes two, and a little room is left on either side.
double DisplayWidth(std::string_view utf8) {
    double width = 0;
    for (unsigned char ch : utf8) {
        if (ch < 0x80) {
            width += 1;
        } else if (ch >= 0xC0) {
            width += 2;  // the lead byte of a wide character
        }
    }
    return width;
}

double ColumnWidth(std::string_view header, double widestValue = 0) {
    return std::max(DisplayWidth(header), widestValue) + 2;
}

// The widest name of the components, as ColumnWidth counts it.
double WidestName(std::span<const Component> components) {
    double widest = 0;
    for (const Component& c : components) {
        widest = std::max(widest, DisplayWidth(c.record.Name()));
    }
    return widest;
}

constexpr std::array<std::string_view, 14> kSummaryHeaders = {
    "序号",       "构件名",     "设计值(mm)", "允许正偏差(mm)", "允许负偏差(mm)", "测点数",
    "平均值(mm)", "最大值(mm)", "最小值(mm)", "最大正偏差(mm)", "最大负偏差(mm)", "合格点数",
    "合格率",     "判定"};
constexpr std::array<std::string_view, 6> kPointHeaders = {"构件名",   "测点号",   "厚度值(mm)",
                                                           "偏差(mm)", "相对偏差", "合格"};

template <size_t N>
std::array<Column, N> Columns(const std::array<std::string_view, N>& headers, double nameWidth) {
    std::array<Column, N> columns;
    for (size_t i = 0; i < N; ++i) {
        columns[i] = {headers[i], ColumnWidth(headers[i], headers[i] == "构件名" ? nameWidth : 0)};
    }
    return columns;
}

// Rows of one kind, on as many sheets as they need.
class SheetSequence {
  public:
    SheetSequence(WorkbookWriter& writer, std::string base, std::span<const Column> columns,
                  int64_t sheetRows)
        : writer_(writer),
          base_(std::move(base)),
          columns_(columns),
          sheetRows_(std::max<int64_t>(sheetRows, 1)) {}

    // The first sheet, which is there even when no row follows, with the rows that go above
    // its header.
    Status Start(std::span<const std::vector<Cell>> above = {}) { return NextSheet(above); }
    Status Add(std::span<const Cell> cells) {
        if (rows_ == sheetRows_) {
            if (auto s = NextSheet(); !s) {
                return s;
            }
        }
        ++rows_;
        return writer_.AddRow(cells);
    }

  private:
    Status NextSheet(std::span<const std::vector<Cell>> above = {}) {
        rows_ = 0;
        return writer_.AddSheet(SheetName(base_, sheets_++), columns_, above);
    }

    WorkbookWriter& writer_;
    std::string base_;
    std::span<const Column> columns_;
    int64_t sheetRows_;
    int64_t rows_ = 0;
    int sheets_ = 0;
};

// A pass rate's cell: the exact share of the counts (sums and further counts made of the cells
// stay exact), read as the report prints it; where the spreadsheet's rounding would show the
// criterion's value beside 不合格, it shows the report's text instead, kept in `shown` (which
// must outlive the row the cell is written in). Without a criterion, a rate that decides no
// verdict, only rounded. Empty without counts.
Cell RateCell(const report::Tally& t, std::optional<report::Criterion> criterion, bool red,
              std::string& shown) {
    if (t.total == 0) {
        return Cell::Empty();
    }
    const double share = double(t.passed) / double(t.total);
    shown = criterion ? report::PassRateText(t, *criterion) : RateText(t.passed, t.total);
    return shown != RateText(t.passed, t.total) ? Cell::Shown(share, shown, red)
                                                : Cell::Number(share, NumberFormat::Percent1, red);
}

// The allowed negative deviation as the report shows it, below the design value whichever
// sign the file stores it with: -5 for 5 and for -5.
int NegativeLimit(const Requirement& r) {
    return -std::abs(int(r.negative));
}

// How the components were judged, in the words of the summary's block.
std::string JudgementLabel(const report::Judging& judging) {
    return judging.judgement == report::Judgement::Points
               ? "按测点判定（合格点率，本程序的判定方法）"
               : "按构件判定（构件板厚取其全部测点的平均值）";
}

// The tolerances the judgement used, as the dialog names them.
std::string ToleranceLabel(const report::Judging& judging) {
    for (const report::ToleranceChoice& t : report::kToleranceSources) {
        if (t.source == judging.Tolerances()) {
            return t.label;
        }
    }
    return {};
}

// The block the summary begins with: the project, how it was judged, what was counted, the
// rate and the verdict of all, as the report states them.
class SummaryBlock {
  public:
    SummaryBlock(std::span<const Component> components, const ExportOptions& options) {
        const report::Judging judging = options.GetJudging();
        report::JudgedCount count;
        for (const Component& c : components) {
            count.Add(c.values, c.record.GetRequirement(), judging);
        }
        const bool points = judging.judgement == report::Judgement::Points;
        const report::Tally& judged = count.Judged(judging.judgement);
        const report::Tally all = report::WithFirstSample(judged, judging);
        const report::Conclusion outcome = report::Judge(judged, judging);
        const bool pass = outcome == report::Conclusion::Pass;
        Text("工程名称", options.projectName);
        Text("判定方法", JudgementLabel(judging));
        Text("允许偏差", ToleranceLabel(judging));
        Text("判定标准", report::CriterionText(judging));
        Number("构件数", double(components.size()));
        Number("测点数", double(count.points.total));
        if (points) {
            Number("合格点数", double(count.points.passed));
        } else {
            Number("参与判定构件数", double(judged.total));
            Number("合格构件数", double(judged.passed));
        }
        if (judging.firstSample) {
            Number("第一次抽样总数", double(judging.firstSample->total));
            Number("第一次抽样合格数", double(judging.firstSample->passed));
            Number("两次抽样合计总数", double(all.total));
            Number("两次抽样合计合格数", double(all.passed));
        }
        const std::string rate =
            std::string(judging.firstSample ? "两次抽样" : "") + (points ? "合格点率" : "合格率");
        texts_.emplace_back();
        Row(rate, RateCell(all, judging.criterion, !pass, texts_.back()));
        texts_.push_back(report::ConclusionText(outcome));
        Row("结论",
            outcome == report::Conclusion::None ? Cell::Empty() : Cell::Mark(texts_.back(), !pass));
        rows_.emplace_back();  // a row between the block and the table
    }

    std::span<const std::vector<Cell>> Rows() const { return rows_; }
    // The widest label, as ColumnWidth counts it.
    double LabelWidth() const {
        double widest = 0;
        for (const std::string& label : labels_) {
            widest = std::max(widest, DisplayWidth(label));
        }
        return widest;
    }

  private:
    void Row(const std::string& label, const Cell& value) {
        labels_.push_back(label);
        rows_.push_back({Cell::Text(labels_.back()), value});
    }
    void Text(const std::string& label, const std::string& value) {
        texts_.push_back(value);
        Row(label, value.empty() ? Cell::Empty() : Cell::Text(texts_.back()));
    }
    void Number(const std::string& label, double value) { Row(label, Cell::Number(value)); }

    // The cells point into these: a deque keeps every text where it is.
    std::deque<std::string> labels_, texts_;
    std::vector<std::vector<Cell>> rows_;
};

Status WriteSummary(WorkbookWriter& writer, std::span<const Component> components,
                    std::span<const Column> columns, const ExportOptions& options,
                    const SummaryBlock& block) {
    SheetSequence sheets(writer, kSummarySheet, columns, options.sheetRows);
    if (auto s = sheets.Start(block.Rows()); !s) {
        return s;
    }
    const report::Judging judging = options.GetJudging();
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const Requirement r = c.record.GetRequirement();
        const Statistics s = ComputeStatistics(c.values, r);
        const Limits limits = ToleranceLimits(r);
        const std::string name = c.record.Name();
        const report::Tally tally{s.count, s.pass};
        // The 判定 is the judgement's; the rate beside it is the points' share. Judged by
        // component, the mean decides and the rate is only rounded, as in the component list.
        const std::optional<bool> passes = report::ComponentPasses(c.values, r, judging);
        const std::string verdict = !passes ? "" : *passes ? "合格" : "不合格";
        const bool failing = passes && !*passes;
        const bool byPoints = judging.judgement == report::Judgement::Points;
        const bool rateFailing =
            s.count > 0 && !report::TallyPasses(tally, options.criterion) && byPoints;
        // A value out of tolerance is red wherever it stands: a maximum below the lower limit
        // as much as one above the upper.
        auto out = [&](double v) { return v > limits.upper || v < limits.lower; };
        auto measured = [&](double v, bool red, NumberFormat f = NumberFormat::General) {
            return s.count > 0 ? Cell::Number(v, f, red) : Cell::Empty();
        };
        // The mean as it is, not cut to whole millimetres as the window shows it.
        const double mean =
            s.count > 0
                ? double(std::accumulate(c.values.begin(), c.values.end(), int64_t(0))) / s.count
                : 0;
        std::string shownRate;
        const Cell row[] = {
            Cell::Number(double(i + 1)),
            Cell::Text(name),
            Cell::Number(r.design),
            Cell::Number(r.positive),
            Cell::Number(NegativeLimit(r)),
            Cell::Number(s.count),
            measured(mean, out(mean), NumberFormat::Decimal1),
            measured(s.maximum, out(s.maximum)),
            measured(s.minimum, out(s.minimum)),
            measured(s.largestPositive, out(s.maximum)),
            measured(s.largestNegative, out(s.minimum)),
            Cell::Number(s.pass),
            RateCell(tally, byPoints ? std::optional(options.criterion) : std::nullopt, rateFailing,
                     shownRate),
            s.count > 0 ? Cell::Mark(verdict, failing) : Cell::Empty(),
        };
        if (auto written = sheets.Add(row); !written) {
            return written;
        }
    }
    return {};
}

Status WritePoints(WorkbookWriter& writer, std::span<const Component> components,
                   std::span<const Column> columns, int64_t sheetRows,
                   const ExportProgress& progress) {
    SheetSequence sheets(writer, kPointSheet, columns, sheetRows);
    if (auto s = sheets.Start(); !s) {
        return s;
    }
    const std::string pass = "√", fail = "×";
    const int n = int(components.size());
    // About a hundred progress lines for a large export, one per component for a small one.
    const int step = std::max(1, n / 100);
    for (int i = 0; i < n; ++i) {
        const Component& c = components[size_t(i)];
        const Requirement r = c.record.GetRequirement();
        const std::string name = c.record.Name();
        for (size_t j = 0; j < c.values.size(); ++j) {
            const int v = c.values[j];
            const bool red = Classify(v, r) != Verdict::Pass;
            const int deviation = v - int(r.design);
            const Cell row[] = {
                Cell::Text(name),
                Cell::Number(double(j + 1)),
                Cell::Number(v, NumberFormat::General, red),
                Cell::Number(deviation, NumberFormat::General, red),
                // As an exact fraction, for the same reason as the pass rate; none against 0.
                r.design != 0
                    ? Cell::Number(double(deviation) / r.design, NumberFormat::Percent2, red)
                    : Cell::Empty(),
                Cell::Mark(red ? fail : pass, red),
            };
            if (auto written = sheets.Add(row); !written) {
                return written;
            }
        }
        if (progress && ((i + 1) % step == 0 || i + 1 == n)) {
            progress(i + 1, n);
        }
    }
    return {};
}

// Writes a new file beside `output` with `write` and renames it into place once it is
// complete, with the old file's permission bits (a new one's as the process creates them).
// On failure the temporary file goes and `output` stays as it was.
Status WriteBeside(const std::filesystem::path& output,
                   const std::function<Status(const std::filesystem::path&)>& write) {
    const std::filesystem::path file = FinalTarget(output);
    std::filesystem::path partial;
    {
        auto temp = CreateTempBeside(file, ".part-");
        if (!temp) {
            return temp.GetError();
        }
        partial = temp->path;
    }
    Status done;
    try {
        done = write(partial);
    } catch (const std::bad_alloc&) {
        // The components are in memory already; the writing itself needs little more.
        done = Error{PathToUtf8(file) + ": 内存不足"};
    }
    if (done) {
        const unsigned mode = PermissionBits(file).value_or(0666u & ~FileCreationMask());
        auto written = BinaryFile::Open(partial, BinaryFile::Mode::ReadWrite);
        if (!written || !written->SetPermissions(mode) || !written->Sync() || !written->Close() ||
            !MoveReplacing(partial, file)) {
            done = Error{PathToUtf8(file) + "：" + LastFileError()};
        }
    }
    if (!done) {
        RemoveFile(partial);
        // The user knows the file by its own name, not by the temporary one.
        std::string message = done.ErrorMessage();
        if (message.starts_with(PathToUtf8(partial))) {
            message.replace(0, PathToUtf8(partial).size(), PathToUtf8(file));
        }
        return Error{message};
    }
    return done;
}

Status Failed(const char* sentence, const Status& s) {
    return s ? s : Status(Error{sentence + s.ErrorMessage()});
}

// A buffered sequential writer over a BinaryFile.
class BufferedFile {
  public:
    explicit BufferedFile(BinaryFile& file) : file_(file) { buffer_.reserve(kSize); }
    bool Put(std::string_view text) {
        buffer_.append(text);
        return buffer_.size() < kSize || Flush();
    }
    bool Flush() {
        const bool ok = file_.WriteAt(offset_, buffer_.data(), buffer_.size());
        offset_ += int64_t(buffer_.size());
        buffer_.clear();
        return ok;
    }

  private:
    static constexpr size_t kSize = 1 << 16;
    BinaryFile& file_;
    std::string buffer_;
    int64_t offset_ = 0;
};

}  // namespace

std::string SheetName(const std::string& base, int k) {
    return k == 0 ? base : base + "(" + std::to_string(k + 1) + ")";
}

Status WriteWorkbook(WorkbookWriter& writer, std::span<const Component> components,
                     const ExportOptions& options, const ExportProgress& progress) {
    const double nameWidth = WidestName(components);
    const SummaryBlock block(components, options);
    auto summary = Columns(kSummaryHeaders, nameWidth);
    // The block's labels stand in the first column.
    summary[0].width = std::max(summary[0].width, ColumnWidth("", block.LabelWidth()));
    const auto points = Columns(kPointHeaders, nameWidth);
    if (auto s = WriteSummary(writer, components, summary, options, block); !s) {
        return s;
    }
    return WritePoints(writer, components, points, options.sheetRows, progress);
}

Status ExportXlsx(const std::filesystem::path& output, std::span<const Component> components,
                  const ExportOptions& options, const ExportProgress& progress) {
    auto done = WriteBeside(output, [&](const std::filesystem::path& partial) -> Status {
        auto writer = CreateXlsxWriter(partial, partial.parent_path());
        if (!writer) {
            return writer.GetError();
        }
        if (auto s = WriteWorkbook(**writer, components, options, progress); !s) {
            return s;
        }
        return (*writer)->Close();
    });
    return Failed(kXlsxFailed, done);
}

Status ExportCsv(const std::filesystem::path& output, std::span<const Component> components,
                 const ExportOptions& options) {
    // Each line names its component's verdict and how it was reached, as the workbook's summary
    // does, in two columns after the point's own: a reader of the earlier columns, by position
    // or by header, reads them as before.
    const report::Judging judging = options.GetJudging();
    const std::string basis =
        CsvField(JudgementLabel(judging) + "；允许偏差：" + ToleranceLabel(judging) + "；" +
                report::CriterionText(judging));
    auto done = WriteBeside(output, [&](const std::filesystem::path& partial) -> Status {
        auto file = BinaryFile::Open(partial, BinaryFile::Mode::ReadWrite);
        if (!file) {
            return file.GetError();
        }
        BufferedFile out(*file);
        bool ok = out.Put(
            "\xEF\xBB\xBF"
            "序号,构件名,设计值(mm),允许正偏差(mm),允许负偏差(mm),测点号,厚度值(mm),偏差(mm),"
            "相对偏差(%),合格,构件判定,判定依据\r\n");
        std::string line;
        for (size_t i = 0; ok && i < components.size(); ++i) {
            const Component& c = components[i];
            const Requirement r = c.record.GetRequirement();
            const std::optional<bool> passes = report::ComponentPasses(c.values, r, judging);
            const std::string tail = std::string(",") +
                                     (!passes   ? ""
                                      : *passes ? "合格"
                                                : "不合格") +
                                     "," + basis + "\r\n";
            const std::string head = std::to_string(i + 1) + "," + CsvField(c.record.Name()) + "," +
                                     std::to_string(r.design) + "," + std::to_string(r.positive) +
                                     "," + std::to_string(NegativeLimit(r)) + ",";
            for (size_t j = 0; ok && j < c.values.size(); ++j) {
                const int v = c.values[j];
                char relative[32] = "";
                if (auto rel = RelativeDeviation(v, r)) {
                    std::snprintf(relative, sizeof relative, "%0.2f", double(*rel));
                }
                line = head + std::to_string(j + 1) + "," + std::to_string(v) + "," +
                       std::to_string(v - int(r.design)) + "," + relative + "," +
                       (Classify(v, r) == Verdict::Pass ? "√" : "×") + tail;
                ok = out.Put(line);
            }
        }
        if (!ok || !out.Flush() || !file->Close()) {
            return Error{PathToUtf8(partial) + "：" + LastFileError()};
        }
        return {};
    });
    return Failed(kCsvFailed, done);
}

}  // namespace plakon::exports
