#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Where a field lies in the block and where the dialog takes it from. A field is one byte
// longer than its edit's input limit (characters); inputLimit 0: not an edit.
struct FieldLayout {
    size_t offset;
    size_t size;
    int controlId;
    const char* label;
    int inputLimit;
    const char* key;  // placeholder and parameter-file name
};
inline constexpr std::array<FieldLayout, kFieldCount> kFields = {{
    {0, 11, 1032, "报告编号：", 10, "report_number"},
    {11, 51, 1033, "工程名称：", 50, "project_name"},
    {62, 4, 1049, "强度等级：", 0, "strength_grade"},
    {66, 16, 1046, "开工日期：", 0, "start_date"},
    {82, 16, 1047, "检测日期：", 0, "test_date"},
    {98, 51, 1035, "工程地址：", 50, "project_address"},
    {149, 21, 1036, "工程结构：", 20, "structure"},
    {170, 21, 1037, "检测仪器：", 20, "instrument"},
    {191, 51, 1038, "检测内容：", 50, "test_content"},
    {242, 17, 1039, "参检人员：", 16, "staff"},
    {259, 51, 1030, "施工单位：", 50, "builder"},
    {310, 51, 1031, "检测单位：", 50, "testing_organisation"},
    {361, 51, 1040, "委托单位：", 50, "client"},
    {412, 51, 1041, "监理单位：", 50, "supervisor"},
    {463, 51, 1042, "设计单位：", 50, "designer"},
}};
static_assert(kFields.back().offset + kFields.back().size == datafile::kReportSize);

inline const FieldLayout& Layout(ReportField f) {
    return kFields[size_t(f)];
}

inline constexpr std::array<const char*, 9> kStrengthGrades = {"C10", "C15", "C20", "C25", "C30",
                                                               "C35", "C40", "C45", "C50"};
inline constexpr const char* kDefaultFormat = "常规格式一";
inline constexpr const char* kSoftwareName = "KV楼板测厚软件";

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

    std::string& operator[](ReportField f) { return texts[size_t(f)]; }
    const std::string& operator[](ReportField f) const { return texts[size_t(f)]; }
    // Empty edits, grade "C10", both dates today.
    static ReportEntries Fresh(const Date& today);
};

// The parameters of the running program. The block is all zero until the dialog's first
// OK; the grade, date and format texts are kept beside it as entered.
class ReportParams {
  public:
    // OK of the dialog: the block cleared and every field filled with the GBK form of its
    // text, cut at a character boundary when it does not fit (its NUL always does).
    void Accept(const ReportEntries& entries);

    const datafile::ReportBlock& Block() const { return block_; }
    // A field of the block as text.
    std::string Field(ReportField f) const;
    const std::string& GradeText() const { return gradeText_; }
    const std::string& StartDateText() const { return startDateText_; }
    const std::string& TestDateText() const { return testDateText_; }
    const std::string& FormatText() const { return formatText_; }
    int FormatIndex() const { return formatIndex_; }

  private:
    datafile::ReportBlock block_{};
    std::string gradeText_;
    std::string startDateText_;
    std::string testDateText_;
    std::string formatText_;
    int formatIndex_ = 0;
};

// The points of a report and how many of them pass.
struct Tally {
    int64_t total = 0;
    int64_t passed = 0;
};

// The project paragraph. The commissioning party is the client; the builder stands in for
// it when no client was entered.
std::string ProjectParagraph(const ReportParams& params);
// The conclusion paragraph: rate and verdict, or, without any point, that there is nothing
// to judge.
std::string ConclusionParagraph(const ReportParams& params, const Tally& tally);
// At least 90% of the points pass, judged on the counts themselves (passed * 10 >=
// total * 9); no point: false.
bool TallyPasses(const Tally& tally);
// The pass rate to one decimal with "%", "89.9%"; empty without points. A failing tally's rate
// is rounded down so that it never reads as 90.0% beside a failing verdict; a passing one's is
// rounded to the nearest.
std::string PassRateText(const Tally& tally);
// "合格" or "不合格"; empty without points.
std::string VerdictText(const Tally& tally);

}  // namespace plakon::report
