#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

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

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned Mode(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The PDF is written as a whole new file, as reports and data files are: a symbolic link stays
// a link and the file it names is replaced, keeping its permission bits; a file left over
// under the name a partial PDF once had is neither used nor removed; a new PDF gets the usual
// permissions of a new file.
TEST_F(PrintCliTest, WritesThroughALinkUnderANameOfItsOwn) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "real");
    test::WriteAll(dir / "real" / "target.pdf", {'o', 'l', 'd'});
    ::chmod((dir / "real" / "target.pdf").c_str(), 0640);
    fs::create_symlink("real/target.pdf", pdf);
    test::WriteAll(dir / "out.pdf.part", {'k', 'e', 'e', 'p'});
    test::WriteAll(dir / "real" / "target.pdf.part", {'k', 'e', 'e', 'p'});

    ShellRun r = Shell(cli + Quote(data) + " --pdf " + Quote(pdf));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(pdf));
    const auto written = test::ReadAll(dir / "real" / "target.pdf");
    EXPECT_EQ(std::string(written.begin(), written.begin() + 5), "%PDF-");
    EXPECT_EQ(Mode(dir / "real" / "target.pdf"), 0640u);
    for (const fs::path& left : {dir / "out.pdf.part", dir / "real" / "target.pdf.part"}) {
        EXPECT_EQ(test::ReadAll(left), (std::vector<unsigned char>{'k', 'e', 'e', 'p'})) << left;
    }
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"out.pdf", "out.pdf.part", "real", "楼板.TKD"}));
    EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"target.pdf", "target.pdf.part"}));

    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(Shell(cli + Quote(data) + " --pdf " + Quote(dir / "new.pdf")).status, 0);
    EXPECT_EQ(Mode(dir / "new.pdf"), 0666u & ~unsigned(mask));
}

// Polls until done holds or the limit passes; the result of the last poll.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Ctrl+C or SIGTERM while a long job is being printed: the command ends with 128 + the
// signal's number and leaves neither the unfinished PDF nor its temporary working copy, which,
// while it lives, only its owner can read.
TEST_F(PrintCliTest, AStoppedPrintLeavesNothingBehind) {
    namespace fs = std::filesystem;
    // 50,000 components without points: 25,000 pages, many seconds of work.
    test::WriteWorkingCopy(data, std::vector<Component>(50000, test::Points(0)));
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    std::vector<std::string> env = {"TMPDIR=" + tmp.string(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        if (!std::string(*e).starts_with("TMPDIR=")) {
            env.push_back(*e);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = PLAKON_CLI_PATH, command = "print", dataArg = data.string(),
                option = "--pdf", pdfArg = pdf.string();
    char* argv[] = {program.data(), command.data(), dataArg.data(),
                    option.data(),  pdfArg.data(),  nullptr};
    // Qt may keep a runtime folder of its own there too.
    auto scratchFolders = [&] {
        std::vector<std::string> names;
        for (const auto& name : Names(tmp)) {
            if (name.starts_with("plakon-print-")) {
                names.push_back(name);
            }
        }
        return names;
    };
    auto partials = [&] {
        int n = 0;
        for (const auto& name : Names(dir.Path())) {
            n += name.find(".part") != std::string::npos;
        }
        return n;
    };

    for (int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        pid_t child = -1;
        ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv, envp.data()), 0);
        // However the test ends, the program does not outlive it.
        struct Reaper {
            pid_t& pid;
            ~Reaper() {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } reaper{child};
        // Pages are being written once the partial PDF is there.
        const bool printing = WaitUntil([&] { return partials() > 0; }, std::chrono::seconds(60));
        EXPECT_TRUE(printing);
        const auto scratch = scratchFolders();
        ASSERT_EQ(scratch.size(), 1u);
        EXPECT_EQ(Mode(tmp / scratch[0]), 0700u);
        EXPECT_EQ(Mode(tmp / scratch[0] / "Temp.TKD"), 0600u);

        ::kill(child, stop);
        int status = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (::waitpid(child, &status, WNOHANG) != child) {
                    return false;
                }
                child = -1;
                return true;
            },
            std::chrono::seconds(60)));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + stop);
        EXPECT_EQ(partials(), 0);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_TRUE(scratchFolders().empty());
    }
}

}  // namespace
}  // namespace plakon::print
