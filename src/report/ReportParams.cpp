#include "report/ReportParams.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "model/Statistics.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "report/Judgement.h"

namespace plakon::report {
namespace {

constexpr const char* kSecondSample =
    "介于70%与80%之间，应再抽取相同数量的构件进行检验，按两次抽样的总和判定。";
constexpr const char* kCriterionFormat = "\r\n\t\t判定标准：%s。";
constexpr const char* kStandard = "《混凝土结构工程施工质量验收规范》GB 50204-2015";
constexpr const char* kNoPointsFormat =
    "检测结论：\r\n\t\t本次检测的%s楼板厚度共计0点，无检测数据，不作合格判定。";

std::string AsciiLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Wide enough that any 64-bit count times 10 stays exact.
using Wide = __int128;

}  // namespace

std::string DateText(const Date& d) {
    return Format("%04d年%02d月%02d日", d.year, d.month, d.day);
}

Date Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<Date> ParseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    Date d{number(0, 4), number(5, 2), number(8, 2)};
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) {
        return std::nullopt;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int last = d.month == 2 && leap ? 29 : kDays[d.month - 1];
    if (d.day > last) {
        return std::nullopt;
    }
    return d;
}

ReportEntries ReportEntries::Fresh(const Date& today) {
    ReportEntries e;
    e[ReportField::StrengthGrade] = kStrengthGrades[0];
    e[ReportField::StartDate] = DateText(today);
    e[ReportField::TestDate] = DateText(today);
    return e;
}

size_t CharCount(std::string_view utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return !IsUtf8Continuation(static_cast<unsigned char>(c));
    }));
}

std::optional<ReportField> FirstTooLong(const ReportEntries& entries) {
    for (size_t i = 0; i < kFieldCount; ++i) {
        if (CharCount(entries.texts[i]) > size_t(kFields[i].maxChars)) {
            return ReportField(i);
        }
    }
    return std::nullopt;
}

std::string BlockCutNote(ReportField f, std::string_view utf8) {
    if (FitsGbk(utf8, BlockTextBytes(f))) {
        return "";
    }
    return Format("%s数据文件中只保存前%zu个字节，报告中为全文。", Layout(f).label,
                  BlockTextBytes(f));
}

std::optional<Criterion> CriterionFromKey(std::string_view key) {
    for (const CriterionChoice& c : kCriteria) {
        if (key == c.key) {
            return c.criterion;
        }
    }
    return std::nullopt;
}

const char* CriterionKey(Criterion criterion) {
    for (const CriterionChoice& c : kCriteria) {
        if (c.criterion == criterion) {
            return c.key;
        }
    }
    return kCriteria[0].key;
}

std::optional<Judgement> JudgementFromKey(std::string_view key) {
    for (const JudgementChoice& c : kJudgements) {
        if (key == c.key) {
            return c.judgement;
        }
    }
    return std::nullopt;
}

const char* JudgementKey(Judgement judgement) {
    for (const JudgementChoice& c : kJudgements) {
        if (c.judgement == judgement) {
            return c.key;
        }
    }
    return kJudgements[0].key;
}

std::optional<ToleranceSource> ToleranceSourceFromKey(std::string_view key) {
    for (const ToleranceChoice& c : kToleranceSources) {
        if (key == c.key) {
            return c.source;
        }
    }
    return std::nullopt;
}

const char* ToleranceSourceKey(ToleranceSource source) {
    for (const ToleranceChoice& c : kToleranceSources) {
        if (c.source == source) {
            return c.key;
        }
    }
    return kToleranceSources[0].key;
}

std::string JudgingProblem(const Judging& j) {
    if (!j.firstSample) {
        return "";
    }
    const Tally& first = *j.firstSample;
    if (j.criterion != Criterion::Eighty) {
        return "第一次抽样只用于合格率不低于80%的判定标准（二次抽样）。";
    }
    if (first.total < 1) {
        return "第一次抽样的总数应大于0。";
    }
    if (first.passed < 0 || first.passed > first.total) {
        return "第一次抽样的合格数应在0与总数之间。";
    }
    if (!MaySampleAgain(first, j.criterion)) {
        return "第一次抽样的合格率为" + PassRateText(first, j.criterion) +
               "，不在70%与80%之间，不作二次抽样。";
    }
    return "";
}

std::optional<Date> ParseDateText(std::string_view text) {
    // "2014年03月05日": four digits, 年, two, 月, two, 日 (each a three-byte character).
    constexpr std::string_view kYear = "年", kMonth = "月", kDay = "日";
    if (text.size() != 4 + 3 + 2 + 3 + 2 + 3 || text.substr(4, 3) != kYear ||
        text.substr(9, 3) != kMonth || text.substr(14, 3) != kDay) {
        return std::nullopt;
    }
    const std::string iso = std::string(text.substr(0, 4)) + "-" + std::string(text.substr(7, 2)) +
                            "-" + std::string(text.substr(12, 2));
    return ParseIsoDate(iso);
}

namespace {

bool Before(const Date& a, const Date& b) {
    return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

}  // namespace

std::vector<std::string> DateWarnings(const ReportEntries& e, const Date& reportDate) {
    std::vector<std::string> warnings;
    const std::optional<Date> start = ParseDateText(e[ReportField::StartDate]);
    const std::optional<Date> test = ParseDateText(e[ReportField::TestDate]);
    if (start && test && Before(*test, *start)) {
        warnings.push_back("开工日期（" + DateText(*start) + "）晚于检测日期（" + DateText(*test) +
                           "），请核对。");
    }
    if (test && Before(reportDate, *test)) {
        warnings.push_back("报告日期（" + DateText(reportDate) + "）早于检测日期（" +
                           DateText(*test) + "），请核对。");
    }
    return warnings;
}

void ReportParams::Accept(const ReportEntries& entries) {
    accepted_ = true;
    judging_ = entries.GetJudging();
    texts_ = entries.texts;
    formatText_ = entries.formatText;
    block_.fill(0);
    for (size_t i = 0; i < kFieldCount; ++i) {
        StoreGbkField(entries.texts[i], reinterpret_cast<char*>(block_.data() + kFields[i].offset),
                      kFields[i].size);
    }
    if (AsciiLower(formatText_) == AsciiLower(kDefaultFormat)) {
        formatIndex_ = 0;
    }
}

std::string ReportParams::BlockField(ReportField f) const {
    const FieldLayout& l = Layout(f);
    return FromGbkField(reinterpret_cast<const char*>(block_.data() + l.offset), l.size);
}

std::optional<ReportEntries> ReportParams::LastEntries() const {
    if (!accepted_) {
        return std::nullopt;
    }
    ReportEntries e;
    e.texts = texts_;
    e.formatText = formatText_;
    e.criterion = judging_.criterion;
    e.judgement = judging_.judgement;
    e.tolerances = judging_.tolerances;
    e.firstSample = judging_.firstSample;
    return e;
}

std::string WithSuffix(const std::string& text, std::string_view suffix) {
    return text.ends_with(suffix) ? text : text + std::string(suffix);
}

std::string ProjectParagraph(const ReportParams& p) {
    const std::string& name = p.Field(ReportField::ProjectName);
    const std::string& address = p.Field(ReportField::ProjectAddress);
    const std::string& structure = p.Field(ReportField::Structure);
    const std::string& builder = p.Field(ReportField::Builder);
    const std::string& start = p.StartDateText();
    const std::string& grade = p.GradeText();
    std::string client = p.Field(ReportField::Client);
    if (client.empty()) {
        client = builder;
    }
    const std::string project = name.empty() ? "本工程" : WithSuffix(name, "工程");

    std::string text;
    if (!address.empty() || !structure.empty()) {
        text += project;
        if (!address.empty()) {
            text += "位于" + address;
        }
        if (!structure.empty()) {
            text += (address.empty() ? "为" : "，为") + WithSuffix(structure, "结构");
        }
        text += "。";
    }
    if (!builder.empty() || !start.empty()) {
        if (!builder.empty()) {
            text += "由" + builder + "施工";
        }
        if (!start.empty()) {
            text += (builder.empty() ? "开工时间为" : "，开工时间为") + start;
        }
        text += "。";
    }
    if (!grade.empty()) {
        text += "根据设计要求，混凝土设计强度等级为" + grade + "。";
    }
    if (!text.empty()) {
        text += "\r\n";
    }
    if (!client.empty()) {
        text += "受" + client + "委托，";
    }
    text += "我所对" + (name.empty() ? std::string("本工程") : name) + "非金属板厚度进行了检测。";
    return text;
}

bool TallyPasses(const Tally& t, Criterion c) {
    const int share = c == Criterion::Eighty ? 8 : 9;
    return t.total > 0 && Wide(t.passed) * 10 >= Wide(t.total) * share;
}

bool MaySampleAgain(const Tally& t, Criterion c) {
    return c == Criterion::Eighty && t.total > 0 && !TallyPasses(t, c) &&
           Wide(t.passed) * 10 >= Wide(t.total) * 7;
}

std::string PassRateText(const Tally& t, Criterion c) {
    return c == Criterion::Eighty ? RateText(t.passed, t.total, 80, 70)
                                  : RateText(t.passed, t.total, 90);
}

std::string VerdictText(const Tally& t, Criterion c) {
    return t.total <= 0 ? "" : TallyPasses(t, c) ? "合格" : "不合格";
}

std::string CriterionText(Criterion c) {
    return CriterionText(JudgingBy(c));
}

std::string CriterionText(const Judging& j) {
    const bool points = j.judgement == Judgement::Points;
    const std::string rate = points ? "合格点率" : "合格率";
    const std::string rule = (points ? rate : rate + "（按构件计）") + "不低于";
    if (j.criterion == Criterion::Ninety) {
        return rule + "90%为合格";
    }
    return rule + "80%为合格；" + rate +
           "小于80%但不小于70%时，应再抽取相同数量的构件进行检验，按两次抽样的总和判定";
}

std::string BasisText(Criterion c) {
    return BasisText(JudgingBy(c));
}

std::string BasisText(const Judging& j) {
    std::string text = std::string(kStandard) + "表8.3.2：板的截面尺寸允许偏差为+10 mm、-5 mm" +
                       (j.Tolerances() == ToleranceSource::Standard
                            ? "，本报告按此判定"
                            : "；本报告的允许偏差取自数据文件中各构件的设置（见检测结果表）") +
                       "。";
    if (j.criterion == Criterion::Eighty) {
        return text +
               "该规范对结构位置与尺寸偏差的验收：检验项目的合格率为80%及以上时可判为合格，小于"
               "80%但不小于70%时可再抽取相同数量的构件进行检验，按两次抽样总和计算的合格率为80%"
               "及以上时仍可判为合格；本报告采用同样的界限。";
    }
    return text + "本报告的判定标准为合格率不低于90%，严于该规范对结构位置与尺寸偏差验收的80%。";
}

std::string JudgementText(const Judging& j) {
    if (j.judgement == Judgement::Points) {
        return "按测点判定（本程序的判定方法）：各测点的实测值在该构件设计值及数据文件中所设允许偏"
               "差"
               "范围内（含界限值）为合格点，合格点率为合格点数占全部测点数的百分率。";
    }
    const std::string within = j.Tolerances() == ToleranceSource::Standard
                                   ? "在设计值+10 mm、-5 mm范围内"
                                   : "在设计值及数据文件中所设允许偏差范围内";
    return "按构件判定：每个构件的板厚取其全部测点实测值的平均值（测点数不限于3个），" + within +
           "（含界限值）为合格；合格率为合格构件数占有测点构件数的百分率，无测点的构件不参与判定。";
}

std::string TableNote(const Judging& j) {
    if (j.judgement == Judgement::Points) {
        return "注：实测值后带“*”者超出该构件的允许偏差；各构件的合格率与判定按本报告的判定标准"
               "计算。";
    }
    return "注：平均值为构件全部测点实测值的平均值，各构件按平均值及表中的允许偏差判定；按构件判定"
           "时不逐点判定，合格点数与合格率以“—”表示。";
}

std::string ConclusionParagraph(const ReportParams& p, const Tally& points) {
    return ConclusionParagraph(p, JudgedCount::OfPoints(points));
}

std::string ConclusionParagraph(const ReportParams& p, const JudgedCount& count) {
    const std::string& name = p.Field(ReportField::ProjectName);
    const Judging& j = p.GetJudging();
    const Tally& judged = count.Judged(j.judgement);
    if (judged.total <= 0) {
        return Format(kNoPointsFormat, name.c_str());
    }
    const bool points = j.judgement == Judgement::Points;
    auto counted = [&](const Tally& t) {
        return points ? Format("%lld点，其中合格点%lld个", static_cast<long long>(t.total),
                               static_cast<long long>(t.passed))
                      : Format("%lld个构件，其中合格构件%lld个", static_cast<long long>(t.total),
                               static_cast<long long>(t.passed));
    };
    std::string text = "检测结论：\r\n\t\t";
    text += j.firstSample ? "本次为第二次抽样，检测的" : "本次检测的";
    text += name + "楼板厚度共计";
    if (points) {
        text += counted(judged);
    } else {
        text += Format("%lld个构件（%lld个测点", static_cast<long long>(judged.total),
                       static_cast<long long>(count.points.total));
        if (count.withoutPoints > 0) {
            text += Format("；另有%lld个构件无测点，未参与判定",
                           static_cast<long long>(count.withoutPoints));
        }
        text += Format("），按各构件测点的平均值判定，其中合格构件%lld个",
                       static_cast<long long>(judged.passed));
    }
    if (j.firstSample) {
        text += "；第一次抽样共计" + counted(*j.firstSample) + "；两次抽样合计" +
                counted(WithFirstSample(judged, j));
    }
    const Conclusion outcome = Judge(judged, j);
    text += std::string("，") + (points ? "合格点率" : "合格率") + "为" +
            PassRateText(WithFirstSample(judged, j), j.criterion) + "，";
    if (outcome == Conclusion::SecondSample) {
        text += kSecondSample;
    } else {
        const std::string project = name.empty() ? "本工程" : WithSuffix(name, "工程");
        text += project + "的楼板厚度检测结果为" + ConclusionText(outcome) + "。";
    }
    return text + Format(kCriterionFormat, CriterionText(j).c_str());
}

}  // namespace plakon::report
