#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "platform/OutputCheck.h"
#include "platform/Utf8.h"
#include "support/TempDir.h"

namespace plakon {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteAll;

enum class Verdict { Allowed, IsInput, NotRegular };

TEST(CheckOutput, RefusesAnInputUnderAnyNameAndAnythingButARegularFile) {
    TempDir dir;
    WriteAll(dir / "in.TKD", {1, 2, 3});
    WriteAll(dir / "other.TKD", {4});
    fs::create_directory(dir / "folder");
    fs::create_hard_link(dir / "in.TKD", dir / "hard.TKD");
#ifdef _WIN32
    const fs::path device = "NUL";
#else
    const fs::path device = "/dev/null";
    fs::create_symlink("in.TKD", dir / "soft.TKD");
    fs::create_symlink("soft.TKD", dir / "chain.TKD");
    fs::create_symlink("missing.TKD", dir / "dangling.TKD");
    fs::create_symlink(dir / "other.TKD", dir / "to-other.TKD");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
#endif
    struct Case {
        const char* what;
        fs::path output;
        std::vector<fs::path> inputs;
        Verdict verdict;
    };
    const std::vector<Case> cases = {
        {"a new file", dir / "new.pdf", {dir / "in.TKD"}, Verdict::Allowed},
        {"another existing file", dir / "other.TKD", {dir / "in.TKD"}, Verdict::Allowed},
        {"no inputs", dir / "other.TKD", {}, Verdict::Allowed},
        {"an input that does not exist", dir / "other.TKD", {dir / "gone"}, Verdict::Allowed},
        {"the input by its own name", dir / "in.TKD", {dir / "in.TKD"}, Verdict::IsInput},
        {"the second input", dir / "in.TKD", {dir / "other.TKD", dir / "in.TKD"}, Verdict::IsInput},
        {"the input through '..'",
         dir / "folder" / ".." / "in.TKD",
         {dir / "in.TKD"},
         Verdict::IsInput},
        {"a hard link to the input", dir / "hard.TKD", {dir / "in.TKD"}, Verdict::IsInput},
        {"a folder", dir / "folder", {dir / "in.TKD"}, Verdict::NotRegular},
        {"a device", device, {dir / "in.TKD"}, Verdict::NotRegular},
#ifndef _WIN32
        {"a symbolic link to the input", dir / "soft.TKD", {dir / "in.TKD"}, Verdict::IsInput},
        {"a chain of links to the input", dir / "chain.TKD", {dir / "in.TKD"}, Verdict::IsInput},
        {"the input given through a link", dir / "in.TKD", {dir / "chain.TKD"}, Verdict::IsInput},
        {"a link to another file", dir / "to-other.TKD", {dir / "in.TKD"}, Verdict::Allowed},
        {"a dangling link", dir / "dangling.TKD", {dir / "in.TKD"}, Verdict::Allowed},
        {"a FIFO", dir / "fifo", {dir / "in.TKD"}, Verdict::NotRegular},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Status status = CheckOutput(c.output, c.inputs);
        switch (c.verdict) {
            case Verdict::Allowed:
                EXPECT_TRUE(status.Ok()) << status.ErrorMessage();
                break;
            case Verdict::IsInput:
                ASSERT_FALSE(status.Ok());
                EXPECT_EQ(status.ErrorMessage(), kOutputIsInput + PathToUtf8(c.output));
                break;
            case Verdict::NotRegular:
                ASSERT_FALSE(status.Ok());
                EXPECT_EQ(status.ErrorMessage(), kOutputNotRegular + PathToUtf8(c.output));
                break;
        }
    }
    // Looking writes nothing: the files are as they were.
    EXPECT_EQ(test::ReadAll(dir / "in.TKD"), (std::vector<unsigned char>{1, 2, 3}));
#ifndef _WIN32
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
#endif
}

// Two outputs are one file by what they name, not by how they are spelt: files that are not
// there yet are compared by their folder and their name.
TEST(SameFile, ComparesTheFileNamedNotTheSpelling) {
    TempDir dir;
    WriteAll(dir / "a.out", {1});
    WriteAll(dir / "b.out", {2});
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "a.out", dir / "hard.out");
#ifndef _WIN32
    fs::create_directory_symlink("sub", dir / "to-sub");
    fs::create_symlink("new.out", dir / "dangling.out");
#endif
    const fs::path here = fs::current_path();
    fs::current_path(dir.Path());
    struct Case {
        const char* what;
        fs::path a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"one new name", "new.out", "new.out", true},
        {"a new name and ./ before it", "new.out", "./new.out", true},
        {"a new name through ..", "sub/../new.out", dir / "new.out", true},
        {"two new names", "new.out", "other.out", false},
        {"one new name in two folders", "new.out", "sub/new.out", false},
        {"an existing file and ./ before it", "a.out", "./a.out", true},
        {"a hard link", "a.out", "hard.out", true},
        {"two existing files", "a.out", "b.out", false},
        {"an existing file and a new one", "a.out", "sub/a.out", false},
        {"a new name in a folder that is not there", "no/x.out", "no/./x.out", true},
        {"an empty path", "", "", false},
#ifndef _WIN32
        {"a new name through a link to its folder", "sub/new.out", "to-sub/new.out", true},
        {"a dangling link and the file it names", "dangling.out", "new.out", true},
#else
        {"a new name in other letter case", "new.out", "NEW.out", true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameFile(c.a, c.b), c.same);
        EXPECT_EQ(SameFile(c.b, c.a), c.same);
    }
    // The outputs of one command: the second name of one file is refused, and an input that is
    // not there yet is still the file the output would replace.
    const fs::path outputs[] = {"new.out", "", "./new.out"};
    const fs::path none[] = {"x.TKD"};
    const Status twice = CheckOutputs(outputs, none);
    EXPECT_FALSE(twice.Ok());
    EXPECT_EQ(twice.ErrorMessage(), std::string(kOutputTwice) + "./new.out");
    const fs::path apart[] = {"new.out", "", "sub/new.out"};
    EXPECT_TRUE(CheckOutputs(apart, none).Ok());
    const fs::path missingInput[] = {"./gone.TKD"};
    const fs::path toInput[] = {"gone.TKD"};
    EXPECT_EQ(CheckOutputs(toInput, missingInput).ErrorMessage(),
              std::string(kOutputIsInput) + "gone.TKD");
    EXPECT_FALSE(fs::exists("new.out"));
    fs::current_path(here);
}

}  // namespace
}  // namespace plakon
