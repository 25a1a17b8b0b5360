#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "print/PrintFixture.h"
#include "support/TempDir.h"

// plakon-cli print, end to end: a real data file laid out into a PDF whose text is read back.
namespace plakon::print {
namespace {

struct ShellRun {
    int status = -1;
    std::string output;  // standard output and error together
};

ShellRun Shell(const std::string& command) {
    ShellRun r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return r;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        r.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

class PrintCliTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::filesystem::path data = dir / "楼板.TKD";
    std::filesystem::path pdf = dir / "out.pdf";
    const std::string cli = Quote(PLAKON_CLI_PATH) + " print ";

    void SetUp() override {
        test::WriteWorkingCopy(
            data, {test::MakeComponent("一号楼板", {101, 99, 120, 95, 100}, 100, 10, 5),
                   test::MakeComponent("二号楼板",
                                       {150, 151, 152, 149, 148, 150, 150, 147, 153, 150, 150, 146},
                                       150, 5, 3)});
    }
    std::string PdfText() { return Shell("pdftotext -layout " + Quote(pdf) + " -").output; }
};

TEST_F(PrintCliTest, PdfReadsBackAsThePrintedText) {
    if (Shell("command -v pdftotext").status != 0) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    ShellRun r = Shell(cli + Quote(data) + " --pdf " + Quote(pdf));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string text = PdfText();
    for (const char* expected :
         {"TM60900 非金属板厚度测试仪测量数据结果", "北京澄衡仪器科技有限公司", "第 1 页 共 2 页",
          "第 2 页 共 2 页", "构件名(描述信息)：一号楼板", "平均值： 103 mm",
          "允许最大(最小)偏差：10(5) mm", "测点数： 5", "厚度最大(最小)值： 120(95) mm",
          "测量数据：(单位mm)", "统计图：(单位mm)", "序号", "厚度值", "相对偏差", "20.0%", "√", "×",
          "二号楼板", "153"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // Only the second component, with the page number off and the footer on.
    std::filesystem::path pile = dir / "Pile.ini";
    {
        std::ofstream f(pile, std::ios::binary);
        std::string bytes(220, '\0');
        bytes.replace(0, 4, "V3.0");
        bytes.replace(100, 6, "header");
        bytes.replace(140, 6, "footer");
        bytes[188] = 1;  // footer on; header and page number off
        bytes[196] = 1;  // data
        f << bytes;
    }
    r = Shell(cli + Quote(data) + " --pdf " + Quote(pdf) + " --components 2 --settings " +
              Quote(pile));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string second = PdfText();
    EXPECT_EQ(second.find("一号楼板"), std::string::npos);
    EXPECT_NE(second.find("二号楼板"), std::string::npos);
    EXPECT_NE(second.find("footer"), std::string::npos);
    EXPECT_EQ(second.find("header"), std::string::npos);
    EXPECT_EQ(second.find("第 1 页"), std::string::npos);
    EXPECT_EQ(second.find("统计图"), std::string::npos);  // curve off
}

TEST_F(PrintCliTest, FailuresWriteNoPdf) {
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {Quote(dir / "missing.TKD") + " --pdf " + Quote(pdf), 1, "文件读取错误！"},
        {Quote(data) + " --pdf " + Quote(pdf) + " --components 3", 2, "构件序号不对"},
        {Quote(data) + " --pdf " + Quote(pdf) + " --components 1,x", 2, "构件序号不对"},
        {Quote(data), 2, "用法"},
        {Quote(data) + " --pdf " + Quote(dir / "no" / "such" / "out.pdf"), 1, "PDF"},
    };
    for (const Case& c : cases) {
        ShellRun r = Shell(cli + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(std::filesystem::exists(pdf)) << c.args;
    }
}

}  // namespace
}  // namespace plakon::print
