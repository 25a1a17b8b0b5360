#include "report/ReportParams.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "model/Statistics.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace plakon::report {
namespace {

constexpr const char* kConclusionFormat =
    "检测结论：\r\n\t\t本次检测的%s楼板厚度共计%lld点，其中合格点%lld个，合格点率为%s，%s的"
    "楼板厚度检测结果为%s。";
constexpr const char* kSecondSample =
    "合格点率小于80%但不小于70%，可再抽取相同数量的构件进行检验，按两次抽样总和计算的合格点率"
    "不低于80%时仍可判为合格。";
constexpr const char* kCriterionFormat = "\r\n\t\t判定标准：%s。";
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

void ReportParams::Accept(const ReportEntries& entries) {
    accepted_ = true;
    criterion_ = entries.criterion;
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
    e.criterion = criterion_;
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
    return RateText(t.passed, t.total, c == Criterion::Eighty ? 80 : 90);
}

std::string VerdictText(const Tally& t, Criterion c) {
    return t.total <= 0 ? "" : TallyPasses(t, c) ? "合格" : "不合格";
}

std::string CriterionText(Criterion c) {
    return c == Criterion::Eighty
               ? "依据GB "
                 "50204-2015，合格点率不低于80%为合格；合格点率小于80%但不小于70%时，可再抽取"
                 "相同数量的构件进行检验，按两次抽样总和计算的合格点率不低于80%时仍可判为合格"
               : "合格点率不低于90%为合格";
}

std::string BasisText(Criterion c) {
    const std::string standard =
        "《混凝土结构工程施工质量验收规范》GB 50204-2015中“结构实体检验”及“结构实体位置与尺寸"
        "偏差检验”的规定：楼板厚度按各构件的设计厚度及其允许偏差逐点判定";
    return c == Criterion::Eighty ? standard + "，检验项目合格点率不低于80%为合格。"
                                  : standard +
                                        "；合格判定采用合格点率不低于90%的标准，严于该规范"
                                        "的80%。";
}

std::string ConclusionParagraph(const ReportParams& p, const Tally& t) {
    const std::string& name = p.Field(ReportField::ProjectName);
    if (t.total <= 0) {
        return Format(kNoPointsFormat, name.c_str());
    }
    const Criterion c = p.GetCriterion();
    const std::string project = name.empty() ? "本工程" : WithSuffix(name, "工程");
    std::string text = Format(kConclusionFormat, name.c_str(), static_cast<long long>(t.total),
                              static_cast<long long>(t.passed), PassRateText(t, c).c_str(),
                              project.c_str(), VerdictText(t, c).c_str());
    if (MaySampleAgain(t, c)) {
        text += kSecondSample;
    }
    // The second sample is spelt out above where it applies; here the rule alone.
    const std::string rule =
        c == Criterion::Eighty ? "依据GB 50204-2015，合格点率不低于80%为合格" : CriterionText(c);
    return text + Format(kCriterionFormat, rule.c_str());
}

}  // namespace plakon::report
