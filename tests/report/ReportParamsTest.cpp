#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "report/Judgement.h"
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

TEST(ReportParams, NothingEnteredIsNothingInvented) {
    ReportParams p;
    ReportEntries e;
    e.formatText = "其他格式";
    p.Accept(e);
    for (size_t i = 0; i < report::kFieldCount; ++i)
        EXPECT_TRUE(p.Field(ReportField(i)).empty()) << report::kFields[i].key;
    for (unsigned char b : p.Block())
        ASSERT_EQ(b, 0) << "no grade, no date";
    EXPECT_EQ(p.FormatIndex(), 0);
    EXPECT_EQ(p.FormatText(), "其他格式");
    // Empty parameters leave their clauses out: no grade, no start, no "工程位于，为结构。".
    EXPECT_EQ(report::ProjectParagraph(p), "我所对本工程非金属板厚度进行了检测。");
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

TEST(ReportParams, TheEightyPercentRuleAsksForASecondSampleAndGivesNoVerdictMeanwhile) {
    using report::Criterion;
    struct Case {
        int64_t total, passed;
        const char* rate;
        const char* verdict;  // empty: a second sample is needed
    } cases[] = {
        {10, 8, "80.0", "合格"},   // on the limit
        {10, 9, "90.0", "合格"},   //
        {2001, 1600, "79.9", ""},  // 79.96: never shown as 80.0 beside no verdict
        {4, 3, "75.0", ""},        //
        {10, 7, "70.0", ""},       // the second sample's lower limit
        {1000, 699, "69.9", "不合格"},
        {5, 0, "0.0", "不合格"},
    };
    ReportParams p;
    ReportEntries e;
    e[ReportField::ProjectName] = "X";
    e.criterion = Criterion::Eighty;
    p.Accept(e);
    const std::string rule =
        "\r\n\t\t判定标准：合格点率不低于80%为合格；合格点率小于80%但不小于70%时，应再抽取相同数量"
        "的构件进行检验，按两次抽样的总和判定。";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total * 1000 + c.passed);
        const report::Tally t{c.total, c.passed};
        const bool again = !*c.verdict;
        EXPECT_EQ(report::PassRateText(t, Criterion::Eighty), std::string(c.rate) + "%");
        EXPECT_EQ(report::MaySampleAgain(t, Criterion::Eighty), again);
        EXPECT_EQ(report::Judge(t, p.GetJudging()), again ? report::Conclusion::SecondSample
                                                    : std::string(c.verdict) == "合格"
                                                        ? report::Conclusion::Pass
                                                        : report::Conclusion::Fail);
        const std::string head = "检测结论：\r\n\t\t本次检测的X楼板厚度共计" +
                                 std::to_string(c.total) + "点，其中合格点" +
                                 std::to_string(c.passed) + "个，合格点率为" + c.rate + "%，";
        const std::string tail =
            again ? "介于70%与80%之间，应再抽取相同数量的构件进行检验，按两次抽样的总和判定。"
                  : std::string("X工程的楼板厚度检测结果为") + c.verdict + "。";
        EXPECT_EQ(report::ConclusionParagraph(p, t), head + tail + rule);
    }
    // The same counts by the program's own rule: no second sample.
    EXPECT_EQ(report::VerdictText({10, 8}, Criterion::Ninety), "不合格");
    EXPECT_EQ(report::PassRateText({10, 8}, Criterion::Ninety), "80.0%");
    EXPECT_FALSE(report::MaySampleAgain({4, 3}, Criterion::Ninety));
    EXPECT_EQ(report::Judge({4, 3}, report::JudgingBy(Criterion::Ninety)),
              report::Conclusion::Fail);
    EXPECT_EQ(report::CriterionFromKey("80"), Criterion::Eighty);
    EXPECT_EQ(report::CriterionFromKey("90"), Criterion::Ninety);
    EXPECT_EQ(report::CriterionFromKey("85"), std::nullopt);
    // The dialog opens next time with what was accepted, the judging included.
    ReportParams fresh;
    EXPECT_FALSE(fresh.LastEntries());
    e.judgement = report::Judgement::Components;
    e.tolerances = report::ToleranceSource::DataFile;
    e.firstSample = report::Tally{20, 15};
    p.Accept(e);
    auto last = p.LastEntries();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->criterion, Criterion::Eighty);
    EXPECT_EQ(last->judgement, report::Judgement::Components);
    EXPECT_EQ(last->tolerances, report::ToleranceSource::DataFile);
    EXPECT_EQ(last->firstSample, (report::Tally{20, 15}));
    EXPECT_EQ((*last)[ReportField::ProjectName], "X");
}

// The second sample's verdict is final, on both samples together; a first sample the rule
// does not allow is refused.
TEST(ReportParams, TheSecondSampleIsJudgedOnBothSamples) {
    using report::Criterion;
    ReportEntries e;
    e[ReportField::ProjectName] = "X";
    e.criterion = Criterion::Eighty;
    e.firstSample = report::Tally{10, 7};
    ReportParams p;
    p.Accept(e);
    struct Case {
        report::Tally second;
        const char* text;
    } cases[] = {
        // 7 + 9 of 20: 80%.
        {{10, 9},
         "本次为第二次抽样，检测的X楼板厚度共计10点，其中合格点9个；第一次抽样共计10点，其中合格点"
         "7个；两次抽样合计20点，其中合格点16个，合格点率为80.0%，X工程的楼板厚度检测结果为合格。"},
        // 7 + 8 of 20: 75%, no third sample.
        {{10, 8},
         "本次为第二次抽样，检测的X楼板厚度共计10点，其中合格点8个；第一次抽样共计10点，其中合格点"
         "7个；两次抽样合计20点，其中合格点15个，合格点率为75.0%，X工程的楼板厚度检测结果为不合格"
         "。"},
    };
    for (const Case& c : cases) {
        const std::string conclusion = report::ConclusionParagraph(p, c.second);
        EXPECT_TRUE(conclusion.starts_with(std::string("检测结论：\r\n\t\t") + c.text))
            << conclusion;
    }
    struct Problem {
        Criterion criterion;
        report::Tally first;
        const char* problem;  // empty: none
    } problems[] = {
        {Criterion::Eighty, {10, 7}, ""},
        {Criterion::Eighty, {3, 2}, "第一次抽样的合格率为66.7%，不在70%与80%之间，不作二次抽样。"},
        {Criterion::Ninety, {10, 7}, "第一次抽样只用于合格率不低于80%的判定标准（二次抽样）。"},
        {Criterion::Eighty, {0, 0}, "第一次抽样的总数应大于0。"},
        {Criterion::Eighty, {10, 11}, "第一次抽样的合格数应在0与总数之间。"},
        {Criterion::Eighty, {10, 8}, "第一次抽样的合格率为80.0%，不在70%与80%之间，不作二次抽样。"},
        {Criterion::Eighty, {10, 6}, "第一次抽样的合格率为60.0%，不在70%与80%之间，不作二次抽样。"},
    };
    for (const Problem& c : problems) {
        report::Judging j = report::JudgingBy(c.criterion);
        j.firstSample = c.first;
        EXPECT_EQ(report::JudgingProblem(j), c.problem) << c.first.total << "/" << c.first.passed;
    }
}

// Judged by component, each component's thickness is the mean of its points, however many,
// against its design value with GB's +10/-5 mm or its own tolerances; the rate counts the
// components that have points.
TEST(ReportParams, ByComponentTheMeanOfEachComponentIsJudgedAndComponentsAreCounted) {
    using report::Judgement;
    using report::ToleranceSource;
    struct Component {
        Requirement own;
        std::vector<int16_t> values;
        const char* mean;
        bool standard, file;  // passes with GB's tolerances, with its own
    } components[] = {
        {{100, 5, 5}, {100, 100, 100, 94}, "98.5", true, true},  // 4 points
        {{100, 5, 5}, {95, 94, 95}, "94.6", false, false},       // 94.67 reads below 95
        {{100, 5, 12}, {88, 89, 91}, "89.3", false, true},       // 3 points
        {{100, 8, 5}, {109}, "109.0", true, false},              // 1 point
        {{100, 5, 5}, {110, 111}, "110.5", false, false},
        {{100, 5, 5}, {}, "", false, false},  // none: takes no part
    };
    for (ToleranceSource source : {ToleranceSource::Standard, ToleranceSource::DataFile}) {
        report::Judging j = report::JudgingBy(report::Criterion::Eighty);
        j.judgement = Judgement::Components;
        j.tolerances = source;
        report::JudgedCount count;
        for (const Component& c : components) {
            const bool expected = source == ToleranceSource::Standard ? c.standard : c.file;
            const auto passes = report::ComponentPasses(c.values, c.own, j);
            EXPECT_EQ(passes.has_value(), !c.values.empty());
            if (passes) {
                EXPECT_EQ(*passes, expected) << c.mean;
            }
            const Requirement r = report::JudgedRequirement(c.own, j);
            EXPECT_EQ(report::MeanText(report::MeanOf(c.values), ToleranceLimits(r)), c.mean);
            count.Add(c.values, c.own, j);
        }
        EXPECT_EQ(count.components, (report::Tally{5, 2}));
        EXPECT_EQ(count.withoutPoints, 1);
        EXPECT_EQ(count.points.total, 13);
        ReportEntries e;
        e[ReportField::ProjectName] = "X";
        e.criterion = report::Criterion::Eighty;
        e.judgement = Judgement::Components;
        e.tolerances = source;
        ReportParams p;
        p.Accept(e);
        EXPECT_EQ(
            report::ConclusionParagraph(p, count),
            "检测结论：\r\n\t\t本次检测的X楼板厚度共计5个构件（13个测点；另有1个构件无测点，"
            "未参与判定），按各构件测点的平均值判定，其中合格构件2个，合格率为40.0%，X工程的楼"
            "板厚度检测结果为不合格。\r\n\t\t判定标准：合格率（按构件计）不低于80%为合格；合"
            "格率小于80%但不小于70%时，应再抽取相同数量的构件进行检验，按两次抽样的总和判定。");
    }
    // A mean on a limit passes, and one beyond it never reads as on it.
    const Limits l{110, 95};
    struct Mean {
        report::Mean mean;
        const char* text;
        bool within;
    } means[] = {
        {{95 * 3, 3}, "95.0", true},   {{110 * 7, 7}, "110.0", true},
        {{284, 3}, "94.6", false},     {{1899, 20}, "94.9", false},  // 94.95
        {{2201, 20}, "110.1", false},                                // 110.05
        {{1001, 10}, "100.1", true},   {{1005, 10}, "100.5", true},
        {{10009, 100}, "100.1", true},  // 100.09 to the nearest
        {{-7, 2}, "-3.5", false},      {{0, 0}, "", false},
    };
    for (const Mean& m : means) {
        EXPECT_EQ(report::MeanText(m.mean, l), m.text) << m.mean.sum << "/" << m.mean.count;
        EXPECT_EQ(report::MeanWithin(m.mean, l), m.within) << m.text;
    }
}

// The report says how it judged and with which tolerances, and cites only what it takes from
// GB 50204-2015.
TEST(ReportParams, BasisJudgementAndCriterionSayWhatWasUsed) {
    using report::Criterion;
    using report::Judgement;
    using report::ToleranceSource;
    struct Case {
        Criterion criterion;
        Judgement judgement;
        ToleranceSource tolerances;
        std::vector<const char*> basis, judgementText;
        const char* criterionText;
    } cases[] = {
        {Criterion::Ninety,
         Judgement::Points,
         ToleranceSource::Standard,  // not used: by points the file's
         {"GB 50204-2015表8.3.2", "+10 mm、-5 mm", "本报告的允许偏差取自数据文件", "严于该规范"},
         {"按测点判定（本程序的判定方法）", "数据文件中所设允许偏差", "合格点率"},
         "合格点率不低于90%为合格"},
        {Criterion::Eighty,
         Judgement::Components,
         ToleranceSource::Standard,
         {"表8.3.2", "本报告按此判定", "合格率为80%及以上时可判为合格", "两次抽样总和"},
         {"按构件判定", "平均值", "测点数不限于3个", "设计值+10 mm、-5 mm"},
         "合格率（按构件计）不低于80%为合格；合格率小于80%但不小于70%时，应再抽取相同数量的构件进行"
         "检验，按两次抽样的总和判定"},
        {Criterion::Ninety,
         Judgement::Components,
         ToleranceSource::DataFile,
         {"本报告的允许偏差取自数据文件"},
         {"按构件判定", "数据文件中所设允许偏差"},
         "合格率（按构件计）不低于90%为合格"},
    };
    for (const Case& c : cases) {
        report::Judging j = report::JudgingBy(c.criterion);
        j.judgement = c.judgement;
        j.tolerances = c.tolerances;
        const std::string basis = report::BasisText(j), judgement = report::JudgementText(j);
        SCOPED_TRACE(judgement);
        for (const char* part : c.basis)
            EXPECT_NE(basis.find(part), std::string::npos) << part << "\n" << basis;
        for (const char* part : c.judgementText)
            EXPECT_NE(judgement.find(part), std::string::npos) << part;
        EXPECT_EQ(report::CriterionText(j), c.criterionText);
        // Nothing unconfirmed is cited by number, and the program's rule is never the standard's.
        for (const char* unconfirmed : {"附录F", "F.0", "10.1"})
            EXPECT_EQ(basis.find(unconfirmed), std::string::npos) << unconfirmed;
        EXPECT_EQ(basis.find("逐点判定"), std::string::npos);
    }
}

// A start after the test, or a report before it, is said; only dates given are compared.
TEST(ReportParams, DatesThatCannotBothBeRightAreWarnedOf) {
    struct Case {
        const char *start, *test;
        report::Date reportDate;
        std::vector<std::string> warnings;
    } cases[] = {
        {"2014年03月01日", "2014年03月05日", {2014, 3, 5}, {}},
        {"2014年03月05日", "2014年03月05日", {2014, 3, 5}, {}},
        {"", "", {2000, 1, 1}, {}},
        {"2014年03月06日", "", {2014, 3, 1}, {}},
        {"2014年03月06日",
         "2014年03月05日",
         {2014, 3, 5},
         {"开工日期（2014年03月06日）晚于检测日期（2014年03月05日），请核对。"}},
        {"",
         "2014年03月05日",
         {2014, 3, 4},
         {"报告日期（2014年03月04日）早于检测日期（2014年03月05日），请核对。"}},
        {"2015年01月01日",
         "2014年12月31日",
         {2013, 12, 31},
         {"开工日期（2015年01月01日）晚于检测日期（2014年12月31日），请核对。",
          "报告日期（2013年12月31日）早于检测日期（2014年12月31日），请核对。"}},
    };
    for (const Case& c : cases) {
        ReportEntries e;
        e[ReportField::StartDate] = c.start;
        e[ReportField::TestDate] = c.test;
        EXPECT_EQ(report::DateWarnings(e, c.reportDate), c.warnings) << c.start << c.test;
    }
    auto d = report::ParseDateText("2024年02月29日");
    ASSERT_TRUE(d);
    EXPECT_EQ(report::DateText(*d), "2024年02月29日");
    for (const char* bad : {"2023年02月29日", "2024-02-01", "2024年2月01日", "", "2024年02月01"})
        EXPECT_FALSE(report::ParseDateText(bad)) << bad;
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
