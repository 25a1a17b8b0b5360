#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/DataFileFormat.h"

// The report parameters the inspector enters before a report, the block every data file
// carries with them, and the two texts composed from them.
namespace plakon::report {

// The fifteen fields of the block, in block order.
enum class ReportField {
    ReportNumber,
    ProjectName,
    StrengthGrade,
    StartDate,
    TestDate,
    ProjectAddress,
    Structure,
    Instrument,
    TestContent,
    Staff,
    Builder,
    TestingOrganisation,
    Client,
    Supervisor,
    Designer,
};
inline constexpr size_t kFieldCount = 15;

// Where a field lies in the block, where the dialog takes it from and the longest text the
// report takes for it. The report carries the text as entered, up to maxChars characters
// (Unicode code points); the block keeps only what fits in size - 1 bytes of GBK, which for
// Chinese text is about half as many characters, so the block is no limit on the report.
struct FieldLayout {
    size_t offset;
    size_t size;
    int controlId;
    const char* label;
    int maxChars;
    const char* key;  // placeholder and parameter-file name
};
inline constexpr std::array<FieldLayout, kFieldCount> kFields = {{
    {0, 11, 1032, "报告编号：", 50, "report_number"},
    {11, 51, 1033, "工程名称：", 100, "project_name"},
    {62, 4, 1049, "强度等级：", 20, "strength_grade"},
    {66, 16, 1046, "开工日期：", 20, "start_date"},
    {82, 16, 1047, "检测日期：", 20, "test_date"},
    {98, 51, 1035, "工程地址：", 100, "project_address"},
    {149, 21, 1036, "工程结构：", 50, "structure"},
    {170, 21, 1037, "检测仪器：", 50, "instrument"},
    {191, 51, 1038, "检测内容：", 100, "test_content"},
    {242, 17, 1039, "参检人员：", 100, "staff"},
    {259, 51, 1030, "施工单位：", 100, "builder"},
    {310, 51, 1031, "检测单位：", 100, "testing_organisation"},
    {361, 51, 1040, "委托单位：", 100, "client"},
    {412, 51, 1041, "监理单位：", 100, "supervisor"},
    {463, 51, 1042, "设计单位：", 100, "designer"},
}};
static_assert(kFields.back().offset + kFields.back().size == datafile::kReportSize);

inline const FieldLayout& Layout(ReportField f) {
    return kFields[size_t(f)];
}

inline constexpr std::array<const char*, 9> kStrengthGrades = {"C10", "C15", "C20", "C25", "C30",
                                                               "C35", "C40", "C45", "C50"};
inline constexpr const char* kDefaultFormat = "常规格式一";
// The longest text of the format box, in characters.
inline constexpr int kMaxFormatChars = 50;
inline constexpr const char* kSoftwareName = "KV楼板测厚软件";

// The share a report's verdict asks for, of the points or of the components as the judgement
// counts them. Ninety is the program's own, stricter rule; Eighty takes the limits GB 50204-2015
// sets for the position and size deviations of a structure: 80%, and between 70% and 80% a
// second sample of as many components, judged on both samples together.
enum class Criterion { Ninety, Eighty };
struct CriterionChoice {
    Criterion criterion;
    const char* key;    // the parameter file's value of "criterion"
    const char* label;  // the dialog's entry
};
inline constexpr std::array<CriterionChoice, 2> kCriteria = {{
    {Criterion::Ninety, "90", "合格率不低于90%（本程序标准）"},
    {Criterion::Eighty, "80", "合格率不低于80%，70%~80%时二次抽样（GB 50204-2015）"},
}};
std::optional<Criterion> CriterionFromKey(std::string_view key);
const char* CriterionKey(Criterion c);

// What a verdict counts. Points, the program's own rule: every point against its component's
// design value and the tolerances the data file stores, and the share of passing points over
// all points. Components: each component's thickness is the mean of its points, whatever their
// number, judged against its design value; the share counts components, and a component
// without points takes no part.
enum class Judgement { Points, Components };
// The tolerances a judgement by component uses: GB 50204-2015's for a slab's section size
// (+10 mm, -5 mm), or each component's own from the data file. Judging by points always uses
// the data file's.
enum class ToleranceSource { Standard, DataFile };
struct JudgementChoice {
    Judgement judgement;
    const char* key;    // the parameter file's value of "judgement"
    const char* label;  // the dialog's entry
};
inline constexpr std::array<JudgementChoice, 2> kJudgements = {{
    {Judgement::Points, "points", "按测点：合格点率（允许偏差取自数据文件）"},
    {Judgement::Components, "components", "按构件：构件板厚取其测点的平均值"},
}};
struct ToleranceChoice {
    ToleranceSource source;
    const char* key;    // the parameter file's value of "tolerances"
    const char* label;  // the dialog's entry
};
inline constexpr std::array<ToleranceChoice, 2> kToleranceSources = {{
    {ToleranceSource::Standard, "standard", "+10、-5 mm（GB 50204-2015 表8.3.2）"},
    {ToleranceSource::DataFile, "file", "数据文件中各构件的允许偏差"},
}};
std::optional<Judgement> JudgementFromKey(std::string_view key);
const char* JudgementKey(Judgement j);
std::optional<ToleranceSource> ToleranceSourceFromKey(std::string_view key);
const char* ToleranceSourceKey(ToleranceSource t);

// What a verdict counts (points or components) and how many of them pass.
struct Tally {
    int64_t total = 0;
    int64_t passed = 0;
    friend bool operator==(const Tally&, const Tally&) = default;
};

// How a report judges. A first sample makes the report the second sample of the 80% rule: its
// counts, of what the judgement counts, are added to the report's and the verdict is final.
struct Judging {
    Criterion criterion = Criterion::Ninety;
    Judgement judgement = Judgement::Points;
    ToleranceSource tolerances = ToleranceSource::Standard;  // judging by component only
    std::optional<Tally> firstSample;

    // The tolerances the judgement actually uses.
    ToleranceSource Tolerances() const {
        return judgement == Judgement::Points ? ToleranceSource::DataFile : tolerances;
    }
};
// The program's own judgement by points under a criterion.
inline Judging JudgingBy(Criterion criterion) {
    Judging j;
    j.criterion = criterion;
    return j;
}
// Why a judging cannot be used ("第一次抽样…"), empty when it can: a first sample needs the 80%
// rule and counts that make sense, and is only taken when the first rate lay from 70% up to 80%.
std::string JudgingProblem(const Judging& judging);

struct Date {
    int year = 2000;
    int month = 1;
    int day = 1;
};
// "2014年03月05日".
std::string DateText(const Date& date);
// Today on the local clock.
Date Today();
// "YYYY-MM-DD" with a real calendar date; nullopt otherwise.
std::optional<Date> ParseIsoDate(std::string_view text);

// What the parameter dialog holds when OK is pressed: the twelve edits, the grade and the
// two date texts by field (UTF-8), and the text of the format box.
struct ReportEntries {
    std::array<std::string, kFieldCount> texts;
    std::string formatText = kDefaultFormat;
    Criterion criterion = Criterion::Ninety;
    Judgement judgement = Judgement::Points;
    ToleranceSource tolerances = ToleranceSource::Standard;
    std::optional<Tally> firstSample;

    std::string& operator[](ReportField f) { return texts[size_t(f)]; }
    const std::string& operator[](ReportField f) const { return texts[size_t(f)]; }
    Judging GetJudging() const { return {criterion, judgement, tolerances, firstSample}; }
    // Empty edits with grade "C10" and both dates today: a user who took the first grade and
    // dated both days today. Nothing is filled in for a user who entered nothing.
    static ReportEntries Fresh(const Date& today);
};

// "yyyy年MM月dd日" back to a date; nullopt for any other text.
std::optional<Date> ParseDateText(std::string_view text);
// Dates that cannot all be right, each as a sentence: a start after the test, a report made
// before the test. The report is written all the same.
std::vector<std::string> DateWarnings(const ReportEntries& entries, const Date& reportDate);

// Unicode code points of a UTF-8 text (what the limits above count).
size_t CharCount(std::string_view utf8);
// The first field whose text is longer than its maxChars; nullopt when all fit.
std::optional<ReportField> FirstTooLong(const ReportEntries& entries);
// The bytes of the field the data file keeps ("数据文件中只保存前N个字节").
inline size_t BlockTextBytes(ReportField f) {
    return Layout(f).size - 1;
}
// "报告编号：数据文件中只保存前10个字节，报告中为全文。" when the GBK form of utf8 does not fit the
// field of the block; empty when it does.
std::string BlockCutNote(ReportField f, std::string_view utf8);

// The parameters of the running program: the texts as entered, for the report, and the block
// every data file carries, all zero until the dialog's first OK.
class ReportParams {
  public:
    // OK of the dialog: the texts kept as they are, the block cleared and every field filled
    // with the GBK form of its text, cut at a character boundary when it does not fit (its NUL
    // always does; characters GBK lacks become '?' there).
    void Accept(const ReportEntries& entries);

    const datafile::ReportBlock& Block() const { return block_; }
    // A field's text as entered (UTF-8), whole: what the report shows.
    const std::string& Field(ReportField f) const { return texts_[size_t(f)]; }
    // A field as the block keeps it.
    std::string BlockField(ReportField f) const;
    const std::string& GradeText() const { return Field(ReportField::StrengthGrade); }
    const std::string& StartDateText() const { return Field(ReportField::StartDate); }
    const std::string& TestDateText() const { return Field(ReportField::TestDate); }
    const std::string& FormatText() const { return formatText_; }
    int FormatIndex() const { return formatIndex_; }
    Criterion GetCriterion() const { return judging_.criterion; }
    const Judging& GetJudging() const { return judging_; }
    // What the dialog showed at its last OK, to open with next time; nullopt before any OK.
    std::optional<ReportEntries> LastEntries() const;

  private:
    bool accepted_ = false;
    Judging judging_;
    datafile::ReportBlock block_{};
    std::array<std::string, kFieldCount> texts_;
    std::string formatText_;
    int formatIndex_ = 0;
};

// The project paragraph. The commissioning party is the client; the builder stands in for
// it when no client was entered. A clause whose parameter is empty is left out, and a name
// that already ends in "工程" or a structure in "结构" does not get it twice.
std::string ProjectParagraph(const ReportParams& params);
struct JudgedCount;
// The conclusion paragraph: what was counted, the rate, the verdict (or that a second sample is
// needed) and the criterion that decided it, or, without any point, that there is nothing to
// judge. The counts are those of the report's judgement.
std::string ConclusionParagraph(const ReportParams& params, const JudgedCount& count);
// The same for a report judged by points, from its points.
std::string ConclusionParagraph(const ReportParams& params, const Tally& points);
// The tally meets the criterion, judged on the counts themselves (for 90%: passed * 10 >=
// total * 9); no point: false.
bool TallyPasses(const Tally& tally, Criterion criterion = Criterion::Ninety);
// Under the 80% rule a rate of at least 70% that fails may be judged again on a second sample
// of as many components.
bool MaySampleAgain(const Tally& tally, Criterion criterion);
// The pass rate printed beside its verdict, "66.7%": rounded half up, but cut to "89.9%" (or
// "79.9%") where a failing tally would round up to the criterion, and under the 80% rule to
// "69.9%" where a tally too low for a second sample would round up to 70%; empty without points.
std::string PassRateText(const Tally& tally, Criterion criterion = Criterion::Ninety);
// "合格" or "不合格"; empty without points.
std::string VerdictText(const Tally& tally, Criterion criterion = Criterion::Ninety);
// The rule in words, for the report: "合格点率不低于90%为合格", by points.
std::string CriterionText(Criterion criterion);
std::string CriterionText(const Judging& judging);
// What the judgement rests on: the clauses of GB 50204-2015 it takes its tolerances and limits
// from, and, for the program's own rule, that it is stricter.
std::string BasisText(Criterion criterion);
std::string BasisText(const Judging& judging);
// How the components were judged and with which tolerances, in a sentence.
std::string JudgementText(const Judging& judging);
// The note under the component table: what its marks and columns mean under the judgement.
std::string TableNote(const Judging& judging);
// text, followed by suffix unless it already ends with it ("滨江花园" -> "滨江花园工程").
std::string WithSuffix(const std::string& text, std::string_view suffix);

}  // namespace plakon::report
