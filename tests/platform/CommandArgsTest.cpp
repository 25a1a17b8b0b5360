#include <gtest/gtest.h>

#include <sstream>

#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"

namespace plakon {
namespace {

// Options --out (with a value) and flag --usb.
Result<CommandArgs> Parse(std::vector<std::string> args) {
    return ParseCommandArgs(args, {"--out"}, {"--usb"});
}

TEST(CommandArgs, OptionsAndFlagsAreReadByTheirNames) {
    auto a = ParseCommandArgs({"--b", "2", "in", "--g", "--a", "1"}, {"--a", "--b", "--c"},
                              {"--f", "--g"});
    ASSERT_TRUE(a) << a.ErrorMessage();
    EXPECT_EQ(a->Value("--a"), "1");
    EXPECT_EQ(a->Value("--b"), "2");
    EXPECT_FALSE(a->Value("--c"));
    EXPECT_FALSE(a->Flag("--f"));
    EXPECT_TRUE(a->Flag("--g"));
}

TEST(CommandArgs, OptionsFlagsAndTheEndOfOptions) {
    auto a = Parse({"in", "--out", "o.TKD", "--usb", "--", "-x", "--help", "--"});
    ASSERT_TRUE(a) << a.ErrorMessage();
    EXPECT_FALSE(a->help) << "a --help after -- is a name";
    EXPECT_EQ(a->positional, (std::vector<std::string>{"in", "-x", "--help", "--"}));
    EXPECT_EQ(a->values[0], "o.TKD");
    EXPECT_TRUE(a->flags[0]);
    auto none = Parse({"in"});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->values[0]);
    EXPECT_FALSE(none->flags[0]);
    // A request for the usage wins over anything wrong beside it.
    for (std::vector<std::string> help : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-bad", "--out", "-h"}, {"in", "--usb", "--usb", "--help"}}) {
        auto h = Parse(help);
        ASSERT_TRUE(h);
        EXPECT_TRUE(h->help);
    }
}

TEST(CommandArgs, RefusesWhatWouldBecomeAWrongFileName) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-o.TKD"}, "无法识别的选项：-o.TKD（以“-”开头的文件名请写在“--”之后）"},
        {{"-"}, "无法识别的选项：-（以“-”开头的文件名请写在“--”之后）"},
        {{"--outfile", "x"}, "无法识别的选项：--outfile（以“-”开头的文件名请写在“--”之后）"},
        {{"--out"}, "选项 --out 缺少值"},
        {{"--out", "--usb"},
         "选项 --out 的值不能以“-”开头：--usb（以“-”开头的文件名可写作 ./--usb）"},
        {{"--out", "a", "--out", "b"}, "选项 --out 只能给一次"},
        {{"--usb", "--usb"}, "选项 --usb 只能给一次"},
    };
    for (const auto& c : cases) {
        auto a = Parse(c.args);
        ASSERT_FALSE(a) << c.args[0];
        EXPECT_EQ(a.ErrorMessage(), c.message);
    }
}

TEST(CommandArgs, ACommandAnswersHelpOnItsOutputAndFaultsOnItsErrors) {
    std::ostringstream out, err;
    ParsedCommand help = ParseCommand({"x", "--help"}, "用法：cmd\n", out, err);
    EXPECT_EQ(help.exit, kExitOk);
    EXPECT_EQ(out.str(), "用法：cmd\n");
    EXPECT_EQ(err.str(), "");
    out.str("");
    ParsedCommand bad = ParseCommand({"-x"}, "用法：cmd\n", out, err);
    EXPECT_EQ(bad.exit, kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "无法识别的选项：-x（以“-”开头的文件名请写在“--”之后）\n用法：cmd\n");
    ParsedCommand good = ParseCommand({"a", "b"}, "用法：cmd\n", out, err);
    EXPECT_FALSE(good.exit);
    EXPECT_EQ(good.args.positional, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace plakon
