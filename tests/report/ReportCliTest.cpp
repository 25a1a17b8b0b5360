#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "datafile/Fixtures.h"
#include "platform/CodePage.h"
#include "report/DocxFixture.h"
#include "report/ReportCli.h"
#include "support/AllocationLimit.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

namespace fs = std::filesystem;

class ReportCliTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path data = dir / "d.TKD";
    fs::path params = dir / "p.json";
    fs::path out = dir / "out.docx";
    std::ostringstream stdOut, stdErr;

    void SetUp() override {
        WriteAll(data, MakeCurrentFile({{ToGbk("甲"), 2, 100, 0, 5, 5},
                                        {ToGbk("乙"), 1, 100, 4, 5, 5},
                                        {ToGbk("丙"), 1, 120, 6, 5, 5}},
                                       {100, 99, 80, 120})
                           .Bytes());
        Params(R"({"report_number": "R-1", "project_name": "滨江花园", "test_date": "2014-03-05",
                   "client": "乙置业", "builder": "甲建设"})");
    }
    void Params(const std::string& json) { std::ofstream(params) << json; }
    int Run(std::vector<std::string> args) {
        stdErr.str("");
        args.insert(args.begin(), {data.string(), "--params", params.string(), out.string()});
        if (std::find(args.begin(), args.end(), "--template") == args.end())
            args.insert(args.end(), {"--template", PLAKON_TEMPLATE_DOCX});
        return report::RunReport(args, stdOut, stdErr);
    }
    std::string Body() {
        auto doc = report::DocxDocument::Open(out);
        EXPECT_TRUE(doc);
        return doc ? report::PlainText(doc->Body()) : "";
    }
};

TEST_F(ReportCliTest, ReportsTheListedComponentsInFileOrderWithTheGivenDates) {
    ASSERT_EQ(Run({"--components", "3,1", "--date", "2015-01-02"}), 0) << stdErr.str();
    const std::string body = Body();
    EXPECT_LT(body.find("\n甲\n"), body.find("\n丙\n"));
    EXPECT_EQ(body.find("\n乙\n"), std::string::npos);
    for (const char* text : {"2015年01月02日", "2014年03月05日", "R-1", "受乙置业委托",
                             "共计3点，其中合格点3个，合格点率为100.0%"})
        EXPECT_NE(body.find(text), std::string::npos) << text;
    // What the parameters do not give is not made up: no grade, no start of works.
    for (const char* text : {"C10", "强度等级为", "开工时间"})
        EXPECT_EQ(body.find(text), std::string::npos) << text;
    EXPECT_EQ(stdErr.str(), "");

    ASSERT_EQ(Run({}), 0) << stdErr.str();
    EXPECT_NE(Body().find("\n乙\n"), std::string::npos);
}

TEST_F(ReportCliTest, TheReportCarriesTheTextsAsEnteredUpToTheirLimits) {
    std::string name28, name100;
    for (int i = 0; i < 100; ++i)
        (i < 28 ? name28 : name100) += "楼";
    name100 += name28;
    Params(R"({"report_number": "JC-LB-2024-000315", "staff": "张伟、李娜、王小明",
               "project_name": ")" +
           name28 + R"(", "client": "한빛 😀", "designer": ")" + name100 +
           R"J(", "strength_grade": "C30P8(抗渗)"})J");
    ASSERT_EQ(Run({}), 0) << stdErr.str();
    const std::string body = Body();
    for (const std::string& text :
         {std::string("JC-LB-2024-000315"), std::string("张伟、李娜、王小明"),
          "我所对" + name28 + "非金属板", std::string("受한빛 😀委托"), name100,
          std::string("强度等级为C30P8(抗渗)")})
        EXPECT_NE(body.find(text), std::string::npos) << text;
}

TEST_F(ReportCliTest, TheCriterionDecidesTheVerdictAndIsNamed) {
    // Ten points of which eight pass: 80%.
    WriteAll(data, MakeCurrentFile({{ToGbk("丁"), 10, 100, 0, 5, 5}},
                                   {100, 100, 100, 100, 100, 100, 100, 100, 120, 120})
                       .Bytes());
    struct Case {
        const char* json;
        const char* verdict;
        const char* rule;
    } cases[] = {
        {R"({"project_name": "X"})", "不合格", "合格点率不低于90%为合格"},
        {R"({"project_name": "X", "criterion": "90"})", "不合格", "合格点率不低于90%为合格"},
        {R"({"project_name": "X", "criterion": "80"})", "合格", "合格点率不低于80%为合格；"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Params(c.json);
        ASSERT_EQ(Run({}), 0) << stdErr.str();
        const std::string body = Body();
        EXPECT_NE(
            body.find(std::string("合格点率为80.0%，X工程的楼板厚度检测结果为") + c.verdict + "。"),
            std::string::npos)
            << body;
        EXPECT_NE(body.find(std::string("判定标准：") + c.rule), std::string::npos) << body;
    }
}

// The parameter file chooses the judgement and marks the second sample; dates that contradict
// each other are warned of on standard error, and the report is written all the same.
TEST_F(ReportCliTest, TheParametersChooseTheJudgementAndTheSecondSampleAndDatesAreChecked) {
    // Three components of three points: means 100, 98.3 and 93.6 against 100 +10/-5, and 7 of
    // the 9 points within +5/-5.
    WriteAll(data, MakeCurrentFile({{ToGbk("甲"), 3, 100, 0, 5, 5},
                                    {ToGbk("乙"), 3, 100, 6, 5, 5},
                                    {ToGbk("丙"), 3, 100, 12, 5, 5}},
                                   {100, 100, 100, 100, 100, 95, 95, 93, 93})
                       .Bytes());
    struct Case {
        const char* json;
        std::vector<std::string> args;
        std::vector<const char*> texts;
        std::string warnings;
    } cases[] = {
        {R"({"project_name": "X", "criterion": "80", "judgement": "components"})",
         {},
         {"共计3个构件（9个测点），按各构件测点的平均值判定，其中合格构件2个，合格率为66.7%，X工程"
          "的楼板厚度检测结果为不合格。",
          "3. 判定方法：按构件判定", "98.3", "93.6"},
         ""},
        // 2 of 3 and a first sample of 7 of 10: 9 of 13, 69.2%.
        {R"({"project_name": "X", "criterion": "80", "judgement": "components",
             "first_sample_total": 10, "first_sample_passed": 7})",
         {},
         {"本次为第二次抽样",
          "两次抽样合计13个构件，其中合格构件9个，合格率为69.2%，X工程的楼板"
          "厚度检测结果为不合格。"},
         ""},
        // 7 of 9 points: 77.8%, and no verdict yet.
        {R"({"project_name": "X", "criterion": "80", "start_date": "2014-03-06",
             "test_date": "2014-03-05"})",
         {"--date", "2014-03-04"},
         {"合格点率为77.8%，介于70%与80%之间，应再抽取相同数量的构件进行检验，按两次抽样的总和判定"
          "。",
          "开工时间为2014年03月06日"},
         "警告：开工日期（2014年03月06日）晚于检测日期（2014年03月05日），请核对。\n"
         "警告：报告日期（2014年03月04日）早于检测日期（2014年03月05日），请核对。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Params(c.json);
        ASSERT_EQ(Run(c.args), 0) << stdErr.str();
        const std::string body = Body();
        for (const char* text : c.texts)
            EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << body;
        EXPECT_EQ(body.find("检测结果为需二次抽样"), std::string::npos);
        EXPECT_EQ(stdErr.str(), c.warnings);
    }
}

TEST_F(ReportCliTest, FailuresWriteNothingAndSayWhy) {
    // A template whose component table holds no point.
    const fs::path noPoints = dir / "no-points.docx";
    WriteAll(noPoints, MakeDocx("<w:tbl><w:tr>" + Cell("{{row.name}}") + Cell("{{conclusion}}") +
                                "</w:tr></w:tbl>"));
    struct Case {
        const char* what;
        std::string json;  // empty: the fixture's parameters
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {"no such file", "", {}, 1, "文件读取错误！"},
        {"parameters not an object", "[1]", {}, 1, "报告参数文件不对"},
        {"a value not a string", R"({"staff": 3})", {}, 1, "报告参数文件不对"},
        {"an unknown key", R"({"stuff": "x"})", {}, 1, "报告参数文件不对"},
        {"an unknown criterion",
         R"({"criterion": "85"})",
         {},
         1,
         "报告参数文件不对：criterion 应为 \"90\" 或 \"80\""},
        {"a date not YYYY-MM-DD", R"({"start_date": "2014-3-5"})", {}, 1, "报告参数文件不对"},
        {"an unknown judgement",
         R"({"judgement": "slabs"})",
         {},
         1,
         "报告参数文件不对：judgement 应为 \"points\" 或 \"components\""},
        {"unknown tolerances",
         R"({"judgement": "components", "tolerances": "gb"})",
         {},
         1,
         "报告参数文件不对：tolerances 应为 \"standard\" 或 \"file\""},
        {"GB's tolerances judging by points",
         R"({"tolerances": "standard"})",
         {},
         1,
         "报告参数文件不对：tolerances 为 \"standard\" 时 judgement 应为 \"components\""},
        {"half a first sample",
         R"({"criterion": "80", "first_sample_total": 10})",
         {},
         1,
         "报告参数文件不对：first_sample_total 与 first_sample_passed 应同时给出"},
        {"a first sample count not a whole number",
         R"({"criterion": "80", "first_sample_total": 10, "first_sample_passed": -1})",
         {},
         1,
         "报告参数文件不对：first_sample_passed 应为0至1000000000000的整数"},
        {"a first sample under the 90% rule",
         R"({"first_sample_total": 10, "first_sample_passed": 7})",
         {},
         1,
         "报告参数文件不对：第一次抽样只用于合格率不低于80%的判定标准（二次抽样）。"},
        {"a first sample that needed no second",
         R"({"criterion": "80", "first_sample_total": 10, "first_sample_passed": 8})",
         {},
         1,
         "报告参数文件不对：第一次抽样的合格率为80.0%，不在70%与80%之间，不作二次抽样。"},
        {"a text over its limit",
         R"({"project_name": ")" + std::string(101, 'A') + R"("})",
         {},
         1,
         "报告参数文件不对：project_name 超过100个字符（有101个）"},
        {"a grade over its limit",
         R"({"strength_grade": ")" + std::string(21, 'C') + R"("})",
         {},
         1,
         "报告参数文件不对：strength_grade 超过20个字符（有21个）"},
        {"a file over 1 MB",
         R"({"staff": "张三")" + std::string(1 << 20, ' ') + "}",
         {},
         1,
         "报告参数文件不对：文件大于 1 MB"},
        {"a component beyond the file", "", {"--components", "1,4"}, 2, "构件序号不对"},
        {"a list not of numbers", "", {"--components", "1,,2"}, 2, "用法"},
        {"a bad report date", "", {"--date", "2015-02-30"}, 2, "用法"},
        {"a template that is missing",
         "",
         {"--template", "/nonexistent.docx"},
         1,
         "加载word文档模版出错!"},
        {"a template that would drop points",
         "",
         {"--template", noPoints.string()},
         1,
         "加载word文档模版出错!\n报告模版的构件表缺少{{row.p1}}"},
        {"an unknown option", "", {"--pdf"}, 2, "用法"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.json.empty())
            Params(c.json);
        const fs::path saved = data;
        if (std::string(c.what) == "no such file")
            data = dir / "none.TKD";
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_NE(stdErr.str().find(c.message), std::string::npos) << stdErr.str();
        EXPECT_FALSE(fs::exists(out));
        data = saved;
        SetUp();
    }
    // Without --params or OUT it is a usage error.
    EXPECT_EQ(report::RunReport({data.string(), out.string()}, stdOut, stdErr), 2);
    EXPECT_EQ(report::RunReport({data.string(), "--params", params.string()}, stdOut, stdErr), 2);
}

// Memory running out anywhere in the report (reading, filling, writing) ends the command with
// its message and status 1, never an abort, and no file is written.
TEST_F(ReportCliTest, RunningOutOfMemoryEndsWithItsMessageAndWritesNothing) {
    if (!AllocationLimit::Supported())
        GTEST_SKIP() << "AddressSanitizer keeps its own operator new";
    const std::vector<std::string> args = {data.string(), "--params",   params.string(),
                                           out.string(),  "--template", PLAKON_TEMPLATE_DOCX};
    int outOfMemory = 0;
    for (long allocations = 0;; allocations += allocations / 4 + 7) {
        SCOPED_TRACE(allocations);
        // Standard error as the program has it: writing to it allocates nothing.
        struct FixedBuffer : std::streambuf {
            char text[1024];
            FixedBuffer() { setp(text, text + sizeof text); }
            std::string str() const { return std::string(pbase(), pptr()); }
        } buffer;
        std::ostream stdErr(&buffer);
        int status = -1;
        {
            AllocationLimit limit(allocations);
            status = report::RunReport(args, stdErr, stdErr);
        }
        const std::string err = buffer.str();
        if (status == 0) {
            EXPECT_TRUE(fs::exists(out));
            break;
        }
        ASSERT_EQ(status, 1) << err;
        EXPECT_FALSE(err.empty());
        EXPECT_FALSE(fs::exists(out));
        // Reading the data file says so in its own words.
        outOfMemory += err.find("内存不足，无法创建文档。") != std::string::npos;
    }
    EXPECT_GT(outOfMemory, 10);
}

}  // namespace
}  // namespace plakon::test
