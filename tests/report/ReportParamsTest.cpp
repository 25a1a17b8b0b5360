#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "report/ReportParams.h"

namespace plakon::test {
namespace {

using report::ReportEntries;
using report::ReportField;
using report::ReportParams;

const report::Date kDay{2014, 3, 5};

std::string FieldBytes(const ReportParams& p, ReportField f) {
    const auto& l = report::Layout(f);
    return std::string(reinterpret_cast<const char*>(p.Block().data() + l.offset), l.size);
}

std::string Padded(const std::string& gbk, size_t size) {
    std::string s = gbk;
    s.resize(size, '\0');
    return s;
}

TEST(ReportParams, EveryFieldLandsAtItsOffsetAsGbkWithZerosUpToItsEnd) {
    ReportParams p;
    for (unsigned char b : p.Block())
        ASSERT_EQ(b, 0) << "the block is all zero before the first OK";

    ReportEntries e = ReportEntries::Fresh(kDay);
    const char* texts[] = {"BG-2014-01",   "滨江花园", "C30",    "",         "",
                           "杭州市滨江区", "框架",     "TM-60",  "楼板厚度", "张三 李四",
                           "某建设集团",   "某检测所", "某置业", "某监理",   "某设计院"};
    for (size_t i = 0; i < report::kFieldCount; ++i)
        if (*texts[i])
            e.texts[i] = texts[i];
    p.Accept(e);

    const std::pair<ReportField, size_t> offsets[] = {
        {ReportField::ReportNumber, 0},   {ReportField::ProjectName, 11},
        {ReportField::StrengthGrade, 62}, {ReportField::StartDate, 66},
        {ReportField::TestDate, 82},      {ReportField::ProjectAddress, 98},
        {ReportField::Structure, 149},    {ReportField::Instrument, 170},
        {ReportField::TestContent, 191},  {ReportField::Staff, 242},
        {ReportField::Builder, 259},      {ReportField::TestingOrganisation, 310},
        {ReportField::Client, 361},       {ReportField::Supervisor, 412},
        {ReportField::Designer, 463},
    };
    for (auto [field, offset] : offsets) {
        const auto& l = report::Layout(field);
        EXPECT_EQ(l.offset, offset);
        EXPECT_EQ(FieldBytes(p, field), Padded(ToGbk(e[field]), l.size)) << l.key;
        EXPECT_EQ(p.Field(field), e[field]);
    }
    // 2014年03月05日 is 14 GBK bytes and fits its 16-byte field.
    EXPECT_EQ(ToGbk(p.TestDateText()).size(), 14u);
    EXPECT_EQ(p.TestDateText(), "2014年03月05日");
    EXPECT_EQ(p.GradeText(), "C30");
}

TEST(ReportParams, EmptyDialogStoresOnlyTheGradeAndTheDates) {
    ReportParams p;
    ReportEntries e = ReportEntries::Fresh(kDay);
    e.formatText = "其他格式";
    p.Accept(e);
    for (size_t i = 0; i < report::kFieldCount; ++i) {
        const auto f = ReportField(i);
        const bool filled = f == ReportField::StrengthGrade || f == ReportField::StartDate ||
                            f == ReportField::TestDate;
        EXPECT_EQ(p.Field(f).empty(), !filled) << report::kFields[i].key;
    }
    EXPECT_EQ(p.Field(ReportField::StrengthGrade), "C10");
    EXPECT_EQ(p.FormatIndex(), 0);
    EXPECT_EQ(p.FormatText(), "其他格式");
    // Empty parameters leave their clauses out rather than "工程位于，为结构。由施工".
    EXPECT_EQ(report::ProjectParagraph(p),
              "开工时间为2014年03月05日。根据设计要求，混凝土设计强度等级为C10。\r\n"
              "我所对本工程非金属板厚度进行了检测。");
}

TEST(ReportParams, TextsTooLongForTheirFieldsAreCutAtACharacterBoundary) {
    ReportParams p;
    ReportEntries e = ReportEntries::Fresh(kDay);
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "楼";
    e[ReportField::ProjectName] = fifty;                   // 100 bytes into 51
    e[ReportField::ReportNumber] = "A楼楼楼楼楼楼楼楼楼";  // 19 bytes into 11
    e[ReportField::ProjectAddress] = "地址";
    p.Accept(e);

    std::string cut;
    for (int i = 0; i < 25; ++i)
        cut += "楼";
    EXPECT_EQ(FieldBytes(p, ReportField::ProjectName), Padded(ToGbk(cut), 51));
    // "A" and four characters make 9 bytes; a fifth would leave no room for the NUL.
    EXPECT_EQ(FieldBytes(p, ReportField::ReportNumber), Padded(ToGbk("A楼楼楼楼"), 11));
    // The neighbours are whole.
    EXPECT_EQ(p.Field(ReportField::StrengthGrade), "C10");
    EXPECT_EQ(p.Field(ReportField::ProjectAddress), "地址");

    // A later OK clears what an earlier one stored.
    p.Accept(ReportEntries::Fresh(kDay));
    EXPECT_EQ(FieldBytes(p, ReportField::ProjectName), std::string(51, '\0'));
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

TEST(ReportParams, TheReportKeepsTheTextsWholeWhileTheBlockKeepsWhatFits) {
    struct Case {
        ReportField field;
        std::string entered;
        std::string kept;  // by the block
    } cases[] = {
        {ReportField::ReportNumber, "JC-LB-2024-000315", "JC-LB-2024"},
        {ReportField::Staff, "张伟、李娜、王小明", "张伟、李娜、王小"},
        {ReportField::ProjectName, Repeat("楼", 28), Repeat("楼", 25)},
        // Characters GBK lacks reach the report unchanged; only the block has '?'.
        {ReportField::Client, "한빛 😀 公司", "?? ? 公司"},
    };
    ReportParams p;
    ReportEntries e = ReportEntries::Fresh(kDay);
    for (const Case& c : cases)
        e[c.field] = c.entered;
    p.Accept(e);
    for (const Case& c : cases) {
        SCOPED_TRACE(report::Layout(c.field).key);
        EXPECT_EQ(p.Field(c.field), c.entered);
        EXPECT_EQ(p.BlockField(c.field), c.kept);
        EXPECT_EQ(FieldBytes(p, c.field), Padded(ToGbk(c.kept), report::Layout(c.field).size));
    }
    const std::string paragraph = report::ProjectParagraph(p);
    EXPECT_NE(paragraph.find("我所对" + Repeat("楼", 28) + "非金属板"), std::string::npos)
        << paragraph;
    EXPECT_NE(paragraph.find("受한빛 😀 公司委托"), std::string::npos) << paragraph;
    EXPECT_NE(report::ConclusionParagraph(p, {1, 1}).find(Repeat("楼", 28) + "楼板厚度"),
              std::string::npos);
}

TEST(ReportParams, EveryFieldHasALimitInCharactersAndANoteWhereTheBlockKeepsLess) {
    EXPECT_EQ(report::CharCount("A楼😀é"), 4u);
    for (size_t i = 0; i < report::kFieldCount; ++i) {
        const auto f = ReportField(i);
        const int limit = report::kFields[i].maxChars;
        SCOPED_TRACE(report::kFields[i].key);
        // Never less than the block holds in ASCII, nor unbounded.
        EXPECT_GE(limit, int(report::BlockTextBytes(f)));
        EXPECT_LE(limit, 100);
        ReportEntries e = ReportEntries::Fresh(kDay);
        e[f] = Repeat("楼", limit);
        EXPECT_EQ(report::FirstTooLong(e), std::nullopt);
        e[f] += "A";
        EXPECT_EQ(report::FirstTooLong(e), f);
    }
    EXPECT_EQ(report::BlockCutNote(ReportField::ReportNumber, "JC-LB-2024"), "");
    EXPECT_EQ(report::BlockCutNote(ReportField::ReportNumber, "JC-LB-2024-"),
              "报告编号：数据文件中只保存前10个字节，报告中为全文。");
    EXPECT_EQ(report::BlockCutNote(ReportField::Staff, "张伟、李娜、王小"), "");
    EXPECT_EQ(report::BlockCutNote(ReportField::Staff, "张伟、李娜、王小明"),
              "参检人员：数据文件中只保存前16个字节，报告中为全文。");
}

TEST(ReportParams, ProjectParagraphNamesTheClientAndFallsBackToTheBuilder) {
    ReportParams p;
    ReportEntries e = ReportEntries::Fresh(kDay);
    e[ReportField::ProjectName] = "滨江花园";
    e[ReportField::ProjectAddress] = "杭州";
    e[ReportField::Structure] = "框架";
    e[ReportField::Builder] = "甲建设";
    e[ReportField::StrengthGrade] = "C25";
    e[ReportField::Client] = "乙置业";
    p.Accept(e);
    EXPECT_EQ(
        report::ProjectParagraph(p),
        "滨江花园工程位于杭州，为框架结构。由甲建设施工，开工时间为2014年03月05日。"
        "根据设计要求，混凝土设计强度等级为C25。\r\n受乙置业委托，我所对滨江花园非金属板厚度进行了"
        "检测。");
    e[ReportField::Client] = "";
    p.Accept(e);
    EXPECT_NE(report::ProjectParagraph(p).find("受甲建设委托"), std::string::npos);
}

TEST(ReportParams, ConclusionJudgesTheExactCountsAndNeverShowsAPassingRateWhenItFails) {
    ReportParams p;
    ReportEntries e = ReportEntries::Fresh(kDay);
    e[ReportField::ProjectName] = "X";
    p.Accept(e);
    struct Case {
        int64_t total, passed;
        const char* rate;
        const char* verdict;
    } cases[] = {
        {10, 9, "90.0", "合格"},          // on the limit
        {1, 1, "100.0", "合格"},          //
        {21, 19, "90.5", "合格"},         // 90.476…
        {199, 179, "89.9", "不合格"},     // 89.949…
        {2001, 1800, "89.9", "不合格"},   // 89.955… would round to 90.0
        {1999, 1799, "89.9", "不合格"},   // 89.994…
        {10000, 8997, "89.9", "不合格"},  // 89.97
        {3, 2, "66.7", "不合格"},         // far below the criterion: rounded as in the rows
        {499, 399, "80.0", "不合格"},     // 79.96: rounded, 80.0 is no pass by this rule
        {400, 361, "90.3", "合格"},       // 90.25: half up
        {5, 0, "0.0", "不合格"},
        // One point short of 90% in counts too large for a double to tell from 90%.
        {10000000000000001, 9000000000000000, "89.9", "不合格"},
    };
    for (const Case& c : cases) {
        const std::string expected = "检测结论：\r\n\t\t本次检测的X楼板厚度共计" +
                                     std::to_string(c.total) + "点，其中合格点" +
                                     std::to_string(c.passed) + "个，合格点率为" + c.rate +
                                     "%，X工程的楼板厚度检测结果为" + c.verdict +
                                     "。\r\n\t\t判定标准：合格点率不低于90%为合格。";
        EXPECT_EQ(report::ConclusionParagraph(p, {c.total, c.passed}), expected) << c.total;
    }
    const std::string none = report::ConclusionParagraph(p, {0, 0});
    EXPECT_EQ(none, "检测结论：\r\n\t\t本次检测的X楼板厚度共计0点，无检测数据，不作合格判定。");
    EXPECT_FALSE(report::TallyPasses({0, 0}));
}

TEST(ReportParams, TheEightyPercentRuleJudgesWithItsSecondSampleAndIsNamed) {
    using report::Criterion;
    struct Case {
        int64_t total, passed;
        const char* rate;
        const char* verdict;
        bool again;
    } cases[] = {
        {10, 8, "80.0", "合格", false},        // on the limit
        {10, 9, "90.0", "合格", false},        //
        {2001, 1600, "79.9", "不合格", true},  // 79.96: never shown as 80.0 beside a failure
        {10, 7, "70.0", "不合格", true},       // the second sample's lower limit
        {1000, 699, "69.9", "不合格", false}, {5, 0, "0.0", "不合格", false},
    };
    ReportParams p;
    ReportEntries e = ReportEntries::Fresh(kDay);
    e[ReportField::ProjectName] = "X";
    e.criterion = Criterion::Eighty;
    p.Accept(e);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total * 1000 + c.passed);
        const report::Tally t{c.total, c.passed};
        EXPECT_EQ(report::PassRateText(t, Criterion::Eighty), std::string(c.rate) + "%");
        EXPECT_EQ(report::VerdictText(t, Criterion::Eighty), c.verdict);
        EXPECT_EQ(report::MaySampleAgain(t, Criterion::Eighty), c.again);
        const std::string conclusion = report::ConclusionParagraph(p, t);
        EXPECT_NE(conclusion.find(std::string("合格点率为") + c.rate +
                                  "%，X工程的楼板厚度检测结果为" + c.verdict + "。"),
                  std::string::npos)
            << conclusion;
        EXPECT_EQ(conclusion.find("可再抽取相同数量的构件进行检验") != std::string::npos &&
                      conclusion.find("判定标准：") > conclusion.find("可再抽取"),
                  c.again)
            << conclusion;
        EXPECT_TRUE(conclusion.ends_with("判定标准：依据GB 50204-2015，合格点率不低于80%为合格。"))
            << conclusion;
    }
    // The same counts by the program's own rule.
    EXPECT_EQ(report::VerdictText({10, 8}, Criterion::Ninety), "不合格");
    EXPECT_EQ(report::PassRateText({10, 8}, Criterion::Ninety), "80.0%");
    EXPECT_FALSE(report::MaySampleAgain({10, 8}, Criterion::Ninety));
    EXPECT_EQ(report::CriterionFromKey("80"), Criterion::Eighty);
    EXPECT_EQ(report::CriterionFromKey("90"), Criterion::Ninety);
    EXPECT_EQ(report::CriterionFromKey("85"), std::nullopt);
    // The dialog opens next time with what was accepted, the criterion included.
    ReportParams fresh;
    EXPECT_FALSE(fresh.LastEntries());
    auto last = p.LastEntries();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->criterion, Criterion::Eighty);
    EXPECT_EQ((*last)[ReportField::ProjectName], "X");
}

TEST(ReportParams, ProjectParagraphLeavesOutWhatIsEmptyAndNeverDoublesASuffix) {
    struct Case {
        const char *name, *address, *structure, *builder, *client;
        const char* expected;
    } cases[] = {
        {"滨江花园工程", "杭州", "框架结构", "甲", "",
         "滨江花园工程位于杭州，为框架结构。由甲施工，开工时间为2014年03月05日。根据设计要求，"
         "混凝土设计强度等级为C10。\r\n受甲委托，我所对滨江花园工程非金属板厚度进行了检测。"},
        {"", "杭州", "", "", "",
         "本工程位于杭州。开工时间为2014年03月05日。根据设计要求，混凝土设计强度等级为C10。\r\n"
         "我所对本工程非金属板厚度进行了检测。"},
        {"A", "", "剪力墙", "", "乙",
         "A工程为剪力墙结构。开工时间为2014年03月05日。根据设计要求，混凝土设计强度等级为C10。"
         "\r\n受乙委托，我所对A非金属板厚度进行了检测。"},
    };
    for (const Case& c : cases) {
        ReportEntries e = ReportEntries::Fresh(kDay);
        e[ReportField::ProjectName] = c.name;
        e[ReportField::ProjectAddress] = c.address;
        e[ReportField::Structure] = c.structure;
        e[ReportField::Builder] = c.builder;
        e[ReportField::Client] = c.client;
        ReportParams p;
        p.Accept(e);
        EXPECT_EQ(report::ProjectParagraph(p), c.expected);
        const std::string conclusion = report::ConclusionParagraph(p, {1, 1});
        EXPECT_EQ(conclusion.find("工程工程"), std::string::npos) << conclusion;
    }
}

TEST(ReportParams, DatesAreWrittenAndParsedStrictly) {
    EXPECT_EQ(report::DateText({2014, 3, 5}), "2014年03月05日");
    auto d = report::ParseIsoDate("2024-02-29");
    ASSERT_TRUE(d);
    EXPECT_EQ(report::DateText(*d), "2024年02月29日");
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-1-01", "2024-04-31", "", "abcd-ef-gh", "2024-00-10"})
        EXPECT_FALSE(report::ParseIsoDate(bad)) << bad;
}

}  // namespace
}  // namespace plakon::test
