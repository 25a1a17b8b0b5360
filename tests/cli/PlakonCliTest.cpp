#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "datafile/DataFileFormat.h"
#include "datafile/Fixtures.h"
#include "datafile/WorkingCopy.h"
#include "history/History.h"
#include "platform/BinaryFile.h"
#include "platform/CodePage.h"
#include "platform/OutputCheck.h"
#include "support/Bytes.h"
#include "support/TempDir.h"
#include "update/SodiumRelease.h"

namespace plakon {
namespace {

using test::ReadAll;
using test::TempDir;
using ::testing::HasSubstr;
using namespace std::string_literals;
using test::WriteAll;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real program, as a script would; with limitKiB its address space is bounded.
// With timeoutSeconds the program is stopped after that long (status 124). With inDir it runs
// in dir, where relative names land.
RunResult RunCli(const TempDir& dir, const std::string& args, long limitKiB = 0,
                 int timeoutSeconds = 0, bool inDir = false) {
    std::string limit = limitKiB > 0 ? "ulimit -v " + std::to_string(limitKiB) + " && " : "";
    if (inDir) {
        limit = "cd '" + dir.Path().string() + "' && " + limit;
    }
    if (timeoutSeconds > 0) {
        limit += "timeout " + std::to_string(timeoutSeconds) + " ";
    }
    std::string command = limit + std::string(PLAKON_CLI_PATH) + " " + args + " >" +
                          (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
    int raw = std::system(command.c_str());
    auto text = [](const std::filesystem::path& p) {
        auto b = ReadAll(p);
        return std::string(b.begin(), b.end());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(dir / "stdout"), text(dir / "stderr")};
}

std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Two components: one with points and a stale stored largest deviation, one without points.
std::vector<unsigned char> TwoComponentFile() {
    auto w = test::MakeCurrentFile({{ToGbk("一层板"), 4, 100, 0, 5, 5}, {"B", 0, 120, 8, 5, 5}},
                                   {100, 101, 94, 120});
    w.I16(1024 + 64, 99);  // largest positive deviation as stored: stale on purpose
    return w.Bytes();
}

TEST(PlakonCliInfo, DescribesComponentsAndTheirStatistics) {
    TempDir dir;
    WriteAll(dir / "a.TKD", TwoComponentFile());
    RunResult r = RunCli(dir, "info " + Quote(dir / "a.TKD"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["format"], "V3.0");
    EXPECT_EQ(j["count"], 2);
    ASSERT_EQ(j["components"].size(), 2u);
    const auto& a = j["components"][0];
    EXPECT_EQ(a["name"], "一层板");
    EXPECT_EQ(a["design"], 100);
    EXPECT_EQ(a["points"], nlohmann::json({100, 101, 94, 120}));
    EXPECT_EQ(a["average"], 103);
    EXPECT_EQ(a["minimum"], 94);
    EXPECT_EQ(a["maximum"], 120);
    EXPECT_EQ(a["largest_positive"], 20) << "computed from the points, not the stored field";
    EXPECT_EQ(a["largest_negative"], -6);
    EXPECT_EQ(a["pass"], 2);
    EXPECT_EQ(a["above"], 1);
    EXPECT_EQ(a["below"], 1);
    EXPECT_EQ(a["pass_rate"], "50.0%");
    EXPECT_EQ(a["above_rate"], "25.0%");
    EXPECT_EQ(a["below_rate"], "25.0%");
    const auto& b = j["components"][1];
    EXPECT_TRUE(b["average"].is_null());
    EXPECT_TRUE(b["largest_negative"].is_null());
    EXPECT_EQ(b["pass_rate"], "0.0%");
    EXPECT_EQ(b["points"], nlohmann::json::array());
}

TEST(PlakonCliInfo, ReadsTheOldFormat) {
    TempDir dir;
    WriteAll(dir / "old.TKD", test::MakeOldFile({{"OLD", 100, 10, -5, {95, 111}}}).Bytes());
    RunResult r = RunCli(dir, "info " + Quote(dir / "old.TKD"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["format"], "KONC");
    EXPECT_EQ(j["components"][0]["negative"], -5);
    EXPECT_EQ(j["components"][0]["above_rate"], "50.0%");
}

TEST(PlakonCli, FailuresAndUsage) {
    TempDir dir;
    WriteAll(dir / "bad.TKD", {'V', '3', '.', '1', 0});
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"info " + Quote(dir / "missing.TKD"), 1, "文件读取错误！\n"},
        {"info " + Quote(dir / "bad.TKD"), 1, "文件数据格式不对！\n"},
        {"convert " + Quote(dir / "bad.TKD") + " " + Quote(dir / "out.TKD"), 1,
         "文件数据格式不对！\n"},
        {"", 2, ""},
        {"info", 2, ""},
        {"convert a", 2, ""},
        {"frobnicate x", 2, ""},
    };
    for (const auto& c : cases) {
        RunResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args;
        if (c.status == 2) {
            // A command's own usage, the whole list for no command or an unknown one.
            const std::string usage = c.args.starts_with("convert") ? "plakon-cli convert IN OUT"
                                                                    : "plakon-cli info FILE";
            EXPECT_NE(r.err.find(usage), std::string::npos) << c.args;
        } else {
            EXPECT_EQ(r.err, c.err) << c.args;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.TKD")) << "nothing written on a failure";
}

// Every command prints its usage on standard output for --help and -h, wherever on the line
// the request stands, and does nothing else.
TEST(PlakonCli, EveryCommandAnswersHelp) {
    TempDir dir;
    WriteAll(dir / "a.TKD", TwoComponentFile());
    std::vector<std::pair<std::string, std::string>> commands = {
        {"info", "plakon-cli info"},
        {"convert", "plakon-cli convert"},
        {"demo", "plakon-cli demo"},
        {"report", "plakon-cli report"},
        {"export", "plakon-cli export"},
        {"history", "plakon-cli history"},
        {"release", "plakon-cli release keygen"},
        {"release sign", "plakon-cli release sign"},
        {"export " + Quote(dir / "a.TKD") + " --xlsx " + Quote(dir / "o.xlsx"),
         "plakon-cli export"},
        {"demo " + Quote(dir / "o.TKD"), "plakon-cli demo"},
    };
#ifdef PLAKON_CLI_PRINTS
    commands.push_back(
        {"print " + Quote(dir / "a.TKD") + " --pdf " + Quote(dir / "o.pdf"), "plakon-cli print"});
#endif
#ifdef PLAKON_CLI_DOWNLOADS
    commands.push_back({"simulate", "plakon-cli simulate serial"});
    commands.push_back({"simulate serial", "plakon-cli simulate serial"});
    commands.push_back({"download", "plakon-cli download"});
#endif
    for (const auto& [command, usage] : commands) {
        for (const char* help : {" --help", " -h"}) {
            RunResult r = RunCli(dir, command + help);
            EXPECT_EQ(r.status, 0) << command << help;
            EXPECT_TRUE(r.out.starts_with("用法：")) << command << help << ": " << r.out;
            EXPECT_NE(r.out.find(usage), std::string::npos) << command << help << ": " << r.out;
            EXPECT_EQ(r.err, "") << command << help;
        }
    }
    // Nothing but the data file: no output was written, and no file named after the request.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              3)  // a.TKD and the two captured streams
        << "files were written";
}

// An output name beginning with "-" is taken only after "--": before it, it is a mistyped
// option, and nothing is written under its name.
TEST(PlakonCli, ANameBeginningWithADashIsAFileOnlyAfterTheEndOfOptions) {
    TempDir dir;
    WriteAll(dir / "a.TKD", TwoComponentFile());
    WriteAll(dir / "p.json", {'{', '}'});
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.insert(e.path().filename().string());
        names.erase("stdout");
        names.erase("stderr");
        return names;
    };
    const std::set<std::string> before = files();
    const struct {
        std::string args;
        std::string err;  // a part of the message
    } refused[] = {
        {"demo -x.TKD", "无法识别的选项：-x.TKD"},
        {"demo -", "无法识别的选项：-"},
        {"demo --output", "无法识别的选项：--output"},
        {"convert a.TKD -x.TKD", "无法识别的选项：-x.TKD"},
        {"export a.TKD --xlsx -x.xlsx", "./-x.xlsx"},
        {"export a.TKD --xlsx --csv x.csv", "选项 --xlsx 的值不能以“-”开头"},
        {"export a.TKD --csv", "选项 --csv 缺少值"},
        {"export a.TKD --csv x.csv --csv y.csv", "选项 --csv 只能给一次"},
        {"report a.TKD --params p.json -r.docx", "无法识别的选项：-r.docx"},
        {"release keygen -s.key p.key", "无法识别的选项：-s.key"},
    };
    for (const auto& c : refused) {
        RunResult r = RunCli(dir, c.args, 0, 0, true);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("用法："), std::string::npos) << c.args;
        EXPECT_EQ(files(), before) << c.args;
    }
    // After "--" the same names are files.
    ASSERT_EQ(RunCli(dir, "demo -- -x.TKD", 0, 0, true).status, 0);
    ASSERT_EQ(RunCli(dir, "demo -- --help", 0, 0, true).status, 0);
    ASSERT_EQ(RunCli(dir, "convert -- -x.TKD -y.TKD", 0, 0, true).status, 0);
    RunResult r = RunCli(dir, "export a.TKD --csv c.csv -- -z.xlsx", 0, 0, true);
    EXPECT_EQ(r.status, 2) << "a second input";
    for (const char* name : {"-x.TKD", "--help", "-y.TKD"}) {
        EXPECT_TRUE(datafile::ReadDataFile(dir / name)) << name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // it reserves more address space than any limit
#else
constexpr bool kAddressSanitizer = false;
#endif

// A file that ends before its records, or holds far more than memory allows, ends the command
// with a result or a clean message, never an abort; memory stays near the file's size.
TEST(PlakonCli, ShortAndHugeFilesEndCleanly) {
    TempDir dir;
    WriteAll(dir / "short.TKD",
             test::ByteWriter().Text(0, std::string("V3.0\0", 5)).I32(5, 1).Resize(714).Bytes());
    RunResult r = RunCli(dir, "info " + Quote(dir / "short.TKD"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["components"], nlohmann::json::array());
    r = RunCli(dir, "convert " + Quote(dir / "short.TKD") + " " + Quote(dir / "out.TKD"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "out.TKD").size(), 714u);

    if (kAddressSanitizer) {
        GTEST_SKIP() << "address-space limits do not hold under AddressSanitizer";
    }
    // 100,000 records without points (9.6 MB): info within 128 MiB of address space.
    const int32_t records = 100000;
    {
        std::ofstream f(dir / "many.TKD", std::ios::binary);
        std::vector<char> head(1024, 0);
        std::memcpy(head.data(), "V3.0", 4);
        std::memcpy(head.data() + 5, &records, 4);
        f.write(head.data(), head.size());
        std::vector<char> record(96, 0);
        record[0] = 'K';
        for (int32_t i = 0; i < records; ++i)
            f.write(record.data(), record.size());
    }
    r = RunCli(dir, "info " + Quote(dir / "many.TKD"), 131072);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["components"].size(), size_t(records));

    // A sparse file of 8 GiB cannot be held in 1 GiB: the program's read error, status 1.
    {
        std::ofstream f(dir / "huge.TKD", std::ios::binary);
        f.write("V3.0\0\1\0\0\0", 9);
    }
    std::filesystem::resize_file(dir / "huge.TKD", 8ull << 30);
    for (const char* command : {"info ", "convert "}) {
        const bool convert = std::string(command) == "convert ";
        r = RunCli(dir,
                   command + Quote(dir / "huge.TKD") + (convert ? " " + Quote(dir / "h.TKD") : ""),
                   1048576);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "文件读取错误！\n") << command;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "h.TKD"));
}

// The sample file is something an inspector could have measured: slabs of 100 to 200 mm, a
// few points out of tolerance, one slab of more than 40 points, the same bytes every time.
// The history of TwoComponentFile(): its two components downloaded with point 3 of the first
// read as 97, then changed to the 94 the file holds.
void WriteHistoryOfTwoComponentFile(const std::filesystem::path& data) {
    using namespace history;
    const auto bytes = ReadAll(data);
    const std::string fileHash = Sha256Hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    std::vector<Record> records(3);
    for (Record& r : records) {
        r.time = "2026-12-13T20:05:07+08:00";
        r.user = "张工";
    }
    records[0].operation = records[1].operation = Operation::Download;
    records[0].component = 1;
    records[0].name = "一层板";
    records[0].requirement = {100, 5, 5};
    records[0].values = {100, 101, 97, 120};
    records[0].rawHash = Sha256Hex("raw");
    records[1].component = 2;
    records[1].name = "B";
    records[1].requirement = {120, 5, 5};
    records[0].fileHash = records[1].fileHash = Sha256Hex("the file as downloaded");
    records[2].operation = Operation::PointChanged;
    records[2].component = 1;
    records[2].name = "一层板";
    records[2].point = 3;
    records[2].oldValue = 97;
    records[2].newValue = 94;
    records[2].reason = "复测, 见记录\"7\"";
    records[2].fileHash = fileHash;
    History h;
    ASSERT_TRUE(h.Append(HistoryPathFor(data), records));
}

TEST(PlakonCliHistory, ListsChecksAndWritesTheAmendmentLog) {
    TempDir dir;
    const auto data = dir / "a.TKD";
    const auto log = dir / "log.csv";
    WriteAll(data, TwoComponentFile());

    RunResult none = RunCli(dir, "history " + Quote(data) + " --csv " + Quote(log));
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_THAT(none.out, HasSubstr("没有修改记录"));

    WriteHistoryOfTwoComponentFile(data);
    RunResult r = RunCli(dir, "history " + Quote(data) + " --csv " + Quote(log));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("#1  2026-12-13T20:05:07+08:00  张工  下载  构件 1「一层板」"));
    EXPECT_THAT(r.out, HasSubstr("#3  2026-12-13T20:05:07+08:00  张工  修改测点  构件 1「一层板」  测点 3  97 → 94"));
    EXPECT_THAT(r.out, HasSubstr("修改记录完整，与数据文件相符（共 3 条）。"));
    const auto csv = ReadAll(log);
    EXPECT_EQ(std::string(csv.begin(), csv.end()),
              "\xEF\xBB\xBF构件序号,构件名,测点号,原值,新值,修改内容,时间,用户,原因\r\n"
              "1,一层板,3,97,94,修改测点,2026-12-13T20:05:07+08:00,张工,\"复测, 见记录\"\"7\"\"\"\r\n");

    // Each way the history and the file part: status 1, the first record that does not match
    // named, and no log written.
    const auto history = history::HistoryPathFor(data);
    const auto goodHistory = ReadAll(history);
    const auto goodData = ReadAll(data);
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string says;
    } cases[] = {
        {"a record edited",
         [&] {
             std::string text(goodHistory.begin(), goodHistory.end());
             text.replace(text.find("\"raw\""), 0, "\"reason\":\"x\",");
             WriteAll(history, {text.begin(), text.end()});
         },
         "修改记录第 2 条与前一条记录不符"},
        {"the data file changed elsewhere",
         [&] {
             auto bytes = goodData;
             bytes.back() ^= 1;
             WriteAll(data, bytes);
         },
         "数据文件在本程序之外被修改：与修改记录第 3 条不符。"},
        {"the history damaged", [&] { WriteAll(history, {'{', '\n'}); },
         "修改记录文件已损坏（第 1 行），未读取修改记录。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(history, goodHistory);
        WriteAll(data, goodData);
        std::filesystem::remove(log);
        c.damage();
        RunResult bad = RunCli(dir, "history " + Quote(data) + " --csv " + Quote(log));
        EXPECT_EQ(bad.status, 1);
        EXPECT_THAT(bad.err, HasSubstr(c.says));
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

TEST(PlakonCliDemo, WritesARealisticSampleFile) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, "demo " + Quote(dir / "a.TKD")).status, 0);
    ASSERT_EQ(RunCli(dir, "demo " + Quote(dir / "b.TKD")).status, 0);
    EXPECT_EQ(ReadAll(dir / "a.TKD"), ReadAll(dir / "b.TKD"));
    auto contents = datafile::ReadDataFile(dir / "a.TKD");
    ASSERT_TRUE(contents);
    ASSERT_GE(contents->components.size(), 10u);
    int failing = 0;
    size_t most = 0;
    for (const Component& c : contents->components) {
        EXPECT_GE(c.record.design, 100);
        EXPECT_LE(c.record.design, 200);
        EXPECT_NE(c.record.Name().find("板"), std::string::npos) << c.record.Name();
        EXPECT_LT(c.record.passRate, 100.01f);
        failing += c.record.passRate < 100.0f ? 1 : 0;
        most = std::max(most, c.values.size());
    }
    EXPECT_GE(failing, 2);
    EXPECT_LT(failing, int(contents->components.size()) / 2);
    EXPECT_GT(most, 40u);
    EXPECT_EQ(RunCli(dir, "demo " + Quote(dir / "no-such-folder" / "c.TKD")).status, 1);
}

TEST(PlakonCliConvert, RebuildsAsOpeningDoes) {
    TempDir dir;
    WriteAll(dir / "a.TKD", TwoComponentFile());
    RunResult r = RunCli(dir, "convert " + Quote(dir / "a.TKD") + " " + Quote(dir / "b.TKD"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto b = ReadAll(dir / "b.TKD");
    ASSERT_EQ(b.size(), 1024u + 2 * 96 + 8);
    EXPECT_EQ(test::GetI16(b, 1024 + 40), 103) << "average recomputed";
    EXPECT_EQ(test::GetI16(b, 1024 + 64), 99) << "largest deviation copied";
    EXPECT_FLOAT_EQ(test::GetF32(b, 1024 + 68), 50.0f);
    EXPECT_EQ(test::GetI32(b, 1024 + 96 + 52), 8);
    for (size_t i = 200; i < 714; ++i)
        ASSERT_EQ(b[i], 0) << "report block zero at " << i;

    WriteAll(dir / "old.TKD", test::MakeOldFile({{"OLD", 100, 10, -5, {95, 111}}}).Bytes());
    r = RunCli(dir, "convert " + Quote(dir / "old.TKD") + " " + Quote(dir / "c.TKD"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto c = ReadAll(dir / "c.TKD");
    EXPECT_EQ(std::string(c.begin(), c.begin() + 5), std::string("V3.0\0", 5));
    EXPECT_EQ(test::GetI16(c, 1024 + 64), 11) << "an old record's deviations are computed";
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every command that writes a file refuses, before it reads or writes anything, an output
// that is one of its inputs (by the same name, a hard link or a symbolic link) and an output
// that exists but is no regular file (a FIFO, /dev/null): status 1, one sentence naming the
// output, every file as it was, no file left behind, the FIFO and the device still what they
// were.
TEST(PlakonCli, RefusesAnOutputThatIsAnInputOrNoRegularFile) {
    TempDir dir, logs;
    namespace fs = std::filesystem;
    const fs::path data = dir / "d.TKD", params = dir / "p.json", pile = dir / "Pile.ini",
                   templ = dir / "Template.docx", fifo = dir / "fifo", device = "/dev/null";
    WriteAll(data, TwoComponentFile());
    const std::string json = R"({"report_number": "R-1", "test_date": "2014-03-05"})";
    WriteAll(params, std::vector<unsigned char>(json.begin(), json.end()));
    std::vector<unsigned char> ini(220, 0);
    std::memcpy(ini.data(), "V3.0", 4);
    WriteAll(pile, ini);
    // A copy, so that a failure never harms the build's own template.
    fs::copy_file(PLAKON_TEMPLATE_DOCX, templ);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Command {
        const char* name;
        std::string args;  // OUT stands for the output
        std::vector<fs::path> inputs;
    };
    std::vector<Command> commands = {
        {"convert", "convert " + Quote(data) + " OUT", {data}},
        {"demo", "demo OUT", {}},
        {"report",
         "report " + Quote(data) + " --params " + Quote(params) + " OUT --template " + Quote(templ),
         {data, params, templ}},
        {"history", "history " + Quote(data) + " --csv OUT", {data}},
    };
#ifdef PLAKON_CLI_PRINTS
    commands.push_back(
        {"print", "print " + Quote(data) + " --pdf OUT --settings " + Quote(pile), {data, pile}});
#endif
#ifdef PLAKON_CLI_DOWNLOADS
    commands.push_back({"download", "download --usb-sim " + Quote(data) + " OUT", {data}});
    commands.push_back(
        {"download's working copy",
         "download --usb-sim " + Quote(data) + " --working-copy OUT " + Quote(dir / "new.TKD"),
         {data}});
#endif

    std::map<fs::path, std::vector<unsigned char>> before;
    for (const fs::path& file : {data, params, pile, templ}) {
        before[file] = ReadAll(file);
    }
    const std::vector<std::string> listing = FolderListing(dir.Path());
    for (const Command& command : commands) {
        struct Output {
            std::string what;
            fs::path path;  // as the command line names it
            std::string message;
        };
        std::vector<Output> outputs = {{"a FIFO", fifo, kOutputNotRegular},
                                       {"/dev/null", device, kOutputNotRegular}};
        for (size_t i = 0; i < command.inputs.size(); ++i) {
            const fs::path& input = command.inputs[i];
            const std::string name = input.filename().string();
            const fs::path link = dir / ("link-" + std::to_string(i));
            fs::create_symlink(input.filename(), link);
            if (i == 0) {
                fs::create_hard_link(input, dir / "hard-link");
                outputs.push_back({"the same name as " + name, input, kOutputIsInput});
                outputs.push_back({"a hard link to " + name, dir / "hard-link", kOutputIsInput});
            }
            outputs.push_back({"a symbolic link to " + name, link, kOutputIsInput});
        }
        for (const Output& output : outputs) {
            SCOPED_TRACE(std::string(command.name) + ", output " + output.what);
            const fs::file_type type = fs::symlink_status(output.path).type();
            std::string args = command.args;
            args.replace(args.find("OUT"), 3, Quote(output.path));
            const RunResult r = RunCli(logs, args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err, output.message + output.path.string() + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(fs::symlink_status(output.path).type(), type) << "the output is what it was";
            for (const auto& [file, bytes] : before) {
                EXPECT_EQ(ReadAll(file), bytes) << file;
            }
        }
        for (size_t i = 0; i < command.inputs.size(); ++i) {
            EXPECT_TRUE(fs::equivalent(dir / ("link-" + std::to_string(i)), command.inputs[i]));
            fs::remove(dir / ("link-" + std::to_string(i)));
        }
        if (!command.inputs.empty()) {
            EXPECT_TRUE(fs::equivalent(dir / "hard-link", command.inputs[0]));
            fs::remove(dir / "hard-link");
        }
        // No partial or temporary file is left, and no other output is made.
        EXPECT_EQ(FolderListing(dir.Path()), listing) << command.name;
    }
}

// Every file a command reads is refused at once when it is not a regular file (a FIFO with no
// writer would otherwise keep the command waiting forever): status 1, a sentence naming the
// file, no output made, the FIFO still a FIFO.
TEST(PlakonCli, RefusesAnInputThatIsNoRegularFileWithoutWaiting) {
    TempDir dir, logs;
    namespace fs = std::filesystem;
    const fs::path data = dir / "d.TKD", params = dir / "p.json", fifo = dir / "fifo",
                   out = dir / "out";
    WriteAll(data, TwoComponentFile());
    const std::string json = R"({"report_number": "R-1"})";
    WriteAll(params, std::vector<unsigned char>(json.begin(), json.end()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "release" / "RX");
    const std::string refused = std::string(kInputNotRegular) + fifo.string();
    struct Command {
        std::string args;  // FIFO stands for the FIFO, OUT for the output
        std::string message;
    };
    std::vector<Command> commands = {
        {"info FIFO", refused},
        {"convert FIFO OUT", refused},
        {"export FIFO --xlsx OUT", refused},
        {"export FIFO --csv OUT", refused},
        {"report " + Quote(data) + " --params FIFO OUT", refused},
        {"report " + Quote(data) + " --params " + Quote(params) + " OUT --template FIFO",
         "加载word文档模版出错!\n" + refused},
        {"release sign --key FIFO " + Quote(dir / "release"), refused},
    };
#ifdef PLAKON_CLI_PRINTS
    commands.push_back({"print FIFO --pdf OUT", refused});
    commands.push_back({"print " + Quote(data) + " --pdf OUT --settings FIFO", refused});
#endif
#ifdef PLAKON_CLI_DOWNLOADS
    commands.push_back({"download --usb-sim FIFO OUT", fifo.string() + ": " + refused});
#endif
    const std::vector<std::string> listing = FolderListing(dir.Path());
    for (Command command : commands) {
        SCOPED_TRACE(command.args);
        command.args.replace(command.args.find("FIFO"), 4, Quote(fifo));
        if (const size_t at = command.args.find("OUT"); at != std::string::npos) {
            command.args.replace(at, 3, Quote(out));
        }
        const RunResult r = RunCli(logs, command.args, 0, 20);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, command.message + "\n");
        EXPECT_EQ(FolderListing(dir.Path()), listing);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// Two outputs of one command that name one file, however spelt, are refused before anything
// is read or written: the second would replace the first.
TEST(PlakonCli, RefusesTwoOutputsThatAreOneFile) {
    TempDir dir, logs;
    namespace fs = std::filesystem;
    const fs::path data = dir / "d.TKD";
    WriteAll(data, TwoComponentFile());
    fs::create_directory(dir / "sub");
    const std::string same = Quote(dir / "same.out"),
                      again = Quote(dir / "sub" / ".." / "same.out");
    std::vector<std::string> commands = {
        "export " + Quote(data) + " --xlsx " + same + " --csv " + again,
        "export " + Quote(data) + " --xlsx " + same + " --csv " + same,
    };
#ifdef PLAKON_CLI_DOWNLOADS
    commands.push_back("download --usb-sim " + Quote(data) + " --working-copy " + same + " " +
                       again);
#endif
    const std::vector<std::string> listing = FolderListing(dir.Path());
    for (const std::string& args : commands) {
        SCOPED_TRACE(args);
        const RunResult r = RunCli(logs, args, 0, 60);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(kOutputTwice, 0), 0u) << r.err;
        EXPECT_EQ(FolderListing(dir.Path()), listing);
    }
    // One name for each still works.
    const RunResult r = RunCli(logs, "export " + Quote(data) + " --xlsx " + same + " --csv " +
                                         Quote(dir / "sub" / "same.out"));
    EXPECT_EQ(r.status, 0) << r.err;
}

// convert into a shared folder that takes no new file rewrites the file in place; when the disk
// fills up halfway (a file size limit here), the file is left as it was and the failure is
// reported, rather than a file that claims the new count but holds half of it.
TEST(PlakonCliConvert, AFailedRewriteInASharedFolderLeavesTheFileAsItWas) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a user who may not add files to the folder";
    }
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    std::vector<Component> many(600);
    for (Component& c : many) {
        c.record.design = 100;
        c.values.assign(20, 100);
    }
    WriteAll(dir / "many.TKD", datafile::EncodeDataFile(many, datafile::ReportBlock{},
                                                        datafile::DerivedFields::RecomputeAll));
    chmod((dir / "many.TKD").c_str(), 0644);
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    WriteAll(shared / "out.TKD", TwoComponentFile());
    chmod((shared / "out.TKD").c_str(), 0666);
    chmod(shared.c_str(), 0555);
    std::filesystem::create_directory(dir / "home");
    ASSERT_EQ(chown((dir / "home").c_str(), 65534, 65534), 0);
    // As nobody, with files limited to 40 blocks of 512 bytes: the program itself turns the
    // limit's signal into a failed write.
    const std::string command =
        "setpriv --reuid=65534 --regid=65534 --clear-groups env XDG_DATA_HOME=" +
        Quote(dir / "home") + " sh -c 'ulimit -f 40; exec " + PLAKON_CLI_PATH +
        " convert \"$0\" \"$1\"' " + Quote(dir / "many.TKD") + " " + Quote(shared / "out.TKD") +
        " 2>" + Quote(dir / "stderr");
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const auto err = ReadAll(dir / "stderr");
    EXPECT_NE(std::string(err.begin(), err.end()).find("写数据文件失败！"), std::string::npos);
    EXPECT_EQ(ReadAll(shared / "out.TKD"), TwoComponentFile());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "home" / "Plakon"), {}), 0)
        << "the copy of the old content is removed once it is back";
}

}  // namespace
}  // namespace plakon

namespace plakon {
namespace {

std::string FileText(const std::filesystem::path& p) {
    const auto b = ReadAll(p);
    return {b.begin(), b.end()};
}

// The publisher's round: keys, then a release folder signed as the server will serve it.
TEST(PlakonCliRelease, KeysThenASignedReleaseThatTheKeyVerifies) {
    TempDir dir;
    const auto secret = dir / "secret.key";
    const auto pub = dir / "public.key";
    RunResult r = RunCli(dir, "release keygen " + Quote(secret) + " " + Quote(pub));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // the owner's only
    std::string publicKey = FileText(pub);
    ASSERT_EQ(publicKey.size(), 45u);  // one line of base64
    publicKey.pop_back();
    // An existing key is never overwritten.
    const std::string secretBefore = FileText(secret);
    r = RunCli(dir, "release keygen " + Quote(secret) + " " + Quote(dir / "other.key"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(FileText(secret), secretBefore);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.key"));

    const auto rx = dir / "release" / "RX";
    std::filesystem::create_directories(rx / "数据");
    const std::string gbkName = ToGbk("数据/模板.docx");
    const std::string manifest = "V2.11\r\n[DEL]old.dll\r\nPlakon\r\n" + gbkName +
                                 "\r\n\r\nSHA256 " + std::string(64, '0') +
                                 " stale\r\nnote kept\r\n";
    WriteAll(rx / "Update.txt", std::vector<unsigned char>(manifest.begin(), manifest.end()));
    WriteAll(rx / "Plakon", std::vector<unsigned char>{'p'});
    WriteAll(rx / "数据" / "模板.docx", std::vector<unsigned char>{'t'});
    r = RunCli(dir, "release sign --key " + Quote(secret) + " " + Quote(dir / "release"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = FileText(rx / "Update.txt");
    EXPECT_EQ(text, "V2.11\r\n[DEL]old.dll\r\nPlakon\r\n" + gbkName +
                        "\r\n\r\nnote kept\r\n"
                        "SHA256 148de9c5a7a44d19e56cd9ae1a554bf67847afb0c58f6e12fa29ac7ddfca9940 "
                        "Plakon\r\n"
                        "SHA256 e3b98a4da31a127d4bde6e43033f66ba274cab0eb7eb1c70ec41402bf6273dd8 " +
                        gbkName + "\r\n");
    EXPECT_THAT(r.out, HasSubstr("下载 Plakon → 安装为 Plakon\n"));
    EXPECT_THAT(r.out, HasSubstr("下载 数据/模板.docx → 安装为 数据/模板.docx\n"));
    EXPECT_THAT(r.out, HasSubstr("删除 old.dll\n"));
    // What is signed is the product line's code, a zero byte and the list: the list alone, or
    // for another line, does not match.
    update::SodiumVerifier verifier;
    const std::string sig = FileText(rx / "Update.txt.sig");
    EXPECT_TRUE(verifier.Verify(update::SignedReleaseMessage("RX", text), sig, publicKey));
    EXPECT_FALSE(verifier.Verify(text, sig, publicKey));
    EXPECT_FALSE(verifier.Verify(update::SignedReleaseMessage("XY", text), sig, publicKey));

    // Signing again changes nothing; a changed file changes its checksum.
    r = RunCli(dir, "release sign --key " + Quote(secret) + " " + Quote(dir / "release"));
    EXPECT_EQ(FileText(rx / "Update.txt"), text);
    WriteAll(rx / "Plakon", std::vector<unsigned char>{'q'});
    r = RunCli(dir, "release sign --key " + Quote(secret) + " " + Quote(dir / "release"));
    EXPECT_NE(FileText(rx / "Update.txt"), text);
    EXPECT_TRUE(verifier.Verify(update::SignedReleaseMessage("RX", FileText(rx / "Update.txt")),
                                FileText(rx / "Update.txt.sig"), publicKey));
}

// The publisher's key pair as s.key and p.key in `dir`, and the empty release folder
// dir/release/RX.
std::filesystem::path NewReleaseFolder(const TempDir& dir) {
    EXPECT_EQ(
        RunCli(dir, "release keygen " + Quote(dir / "s.key") + " " + Quote(dir / "p.key")).status,
        0);
    const auto rx = dir / "release" / "RX";
    std::filesystem::create_directories(rx);
    return rx;
}

// The installed name drops an added extension; the tool shows it, and keeps a file of another
// kind out of the program's place while a program sent with an added extension still goes in.
TEST(PlakonCliRelease, ShowsInstalledNamesAndKeepsOtherFilesOutOfTheProgramsPlace) {
    TempDir dir;
    const auto rx = NewReleaseFolder(dir);
    std::filesystem::create_directories(rx / "lib");
    WriteAll(rx / "Plakon.exe.bin", std::vector<unsigned char>{'M', 'Z', 0x90, 0});
    WriteAll(rx / "lib" / "libq.so.6.bin", std::vector<unsigned char>{0x7f, 'E', 'L', 'F'});
    WriteAll(rx / "Pile.ini.example", std::vector<unsigned char>{'i'});
    auto sign = [&](const std::string& list) {
        WriteAll(rx / "Update.txt", std::vector<unsigned char>(list.begin(), list.end()));
        return RunCli(dir,
                      "release sign --key " + Quote(dir / "s.key") + " " + Quote(dir / "release"));
    };
    RunResult r = sign("V2.11\r\nPlakon.exe.bin\r\nlib/libq.so.6.bin\r\nPile.ini.example\r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "  下载 Plakon.exe.bin → 安装为 Plakon.exe\n"
              "  下载 lib/libq.so.6.bin → 安装为 lib/libq.so.6\n"
              "  下载 Pile.ini.example → 安装为 Pile.ini\n"
              "V2.11: 3 个文件已签名（产品代码 RX）\n");

    for (const char* entry : {"Plakon.desktop", "Update.desktop", "lib/libq.so.6.txt"}) {
        SCOPED_TRACE(entry);
        WriteAll(rx / entry, std::vector<unsigned char>{'[', 'D', ']'});
        r = sign(std::string("V2.11\r\n") + entry + "\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(std::string("“") + entry + "”会安装为"));
        EXPECT_THAT(r.err, HasSubstr("不是程序文件"));
    }
}

// A big file is hashed as it is read: signing it takes little memory.
TEST(PlakonCliRelease, SignsABigFileInLittleMemory) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "address-space limits do not hold under AddressSanitizer";
    }
    TempDir dir;
    const auto rx = NewReleaseFolder(dir);
    WriteAll(rx / "Update.txt", std::vector<unsigned char>{'V', '3', '\r', '\n', 'b', '\r', '\n'});
    WriteAll(rx / "b", std::vector<unsigned char>{'x'});
    std::filesystem::resize_file(rx / "b", 150 << 20);  // sparse: no disk space taken
    const RunResult r = RunCli(
        dir, "release sign --key " + Quote(dir / "s.key") + " " + Quote(dir / "release"), 131072);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(FileText(rx / "Update.txt"), HasSubstr(" b\r\n"));
}

TEST(PlakonCliRelease, RefusesWhatCannotBeSigned) {
    TempDir dir;
    const auto rx = NewReleaseFolder(dir);
    WriteAll(dir / "outside", std::vector<unsigned char>{'o'});
    std::filesystem::create_directory_symlink(dir.Path(), rx / "link");
    WriteAll(rx / "Plakon", std::vector<unsigned char>{0x7f, 'E', 'L', 'F'});
    WriteAll(rx / "Pile.ini", std::vector<unsigned char>{'i'});
    WriteAll(rx / "Pile.ini.example", std::vector<unsigned char>{'e'});
    // Just over the updater's limit for one file; sparse, so it takes no disk space.
    WriteAll(rx / "big.bin", std::vector<unsigned char>{'b'});
    std::filesystem::resize_file(rx / "big.bin", (256 << 20) + 1);
    const std::string longName(256, 'n');
    struct Case {
        const char* what;
        std::string manifest;
        std::string says;  // the entry and the rule
        std::string key = "s.key";
    };
    // Each of these an Update would refuse, or install otherwise than the list reads.
    const Case cases[] = {
        {"a missing file", "V2.11\r\nmissing.dll\r\n", "缺少文件"},
        {"a path leaving the folder", "V2.11\r\n../outside\r\n", "“../outside”不能使用"},
        {"a link leaving the folder", "V2.11\r\nlink/outside\r\n", "“link/outside”不能使用"},
        {"a deletion leaving the folder", "V2.11\r\n[DEL]../../x\r\n", "“[DEL]../../x”不能使用"},
        {"no complete first line", "V2.11", "第一行"},
        {"the public key as the secret", "V2.11\r\n", "私钥", "p.key"},
        {"a file listed twice", "V2.11\r\nPlakon\r\n[ADD]Plakon\r\n",
         "“Plakon”和“Plakon”都会安装为“Plakon”"},
        {"two files under one name", "V2.11\r\nPile.ini\r\nPile.ini.example\r\n",
         "“Pile.ini”和“Pile.ini.example”都会安装为“Pile.ini”"},
        {"the list itself", "V2.11\r\nUpdate.txt.sig\r\n", "“Update.txt.sig”是更新列表"},
        {"a deletion of what it installs", "V2.11\r\nPlakon\r\n[DEL]Plakon\r\n",
         "“[DEL]Plakon”会删除本次安装的“Plakon”"},
        {"a part over 255 bytes", "V2.11\r\n" + longName + "/x\r\n", "超过 255 字节"},
        {"not GBK after the list", "V2.11\r\nPlakon\r\n\r\nnote \x81\x20\r\n", "不是 GBK"},
        {"a zero byte after the list", "V2.11\r\nPlakon\r\n\r\nnote\0more\r\n"s, "零字节"},
        {"a file over the limit", "V2.11\r\nbig.bin\r\n", "“big.bin”超过更新程序每个文件 256 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(rx / "Update.txt",
                 std::vector<unsigned char>(c.manifest.begin(), c.manifest.end()));
        std::filesystem::remove(rx / "Update.txt.sig");
        const RunResult r =
            RunCli(dir, "release sign --key " + Quote(dir / c.key) + " " + Quote(dir / "release"));
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(FileText(rx / "Update.txt"), c.manifest);
        EXPECT_FALSE(std::filesystem::exists(rx / "Update.txt.sig"));
    }
    EXPECT_EQ(RunCli(dir, "release sign " + Quote(dir / "release")).status, 2);
}

}  // namespace
}  // namespace plakon
