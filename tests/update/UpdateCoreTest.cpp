// The updater's rules without network or processes: the update argument both ways, version
// order, manifest lines, where entries land and how they are named, and the journal of swaps.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/Process.h"
#include "support/TempDir.h"
#include "update/Launcher.h"
#include "update/Manifest.h"
#include "update/SwapJournal.h"
#include "update/UpdateArgs.h"
#include "update/Version.h"

namespace plakon::update {
namespace {

namespace fs = std::filesystem;

TEST(UpdateArgument, BuiltByTheLauncherWithThePlatformsExecutableSuffix) {
#ifdef _WIN32
    EXPECT_EQ(BuildUpdateArgument("Plakon", 1234, "V2.10", UpdateMode::Automatic),
              "Plakon.exe[1234]|RX|V2.10|1");
    EXPECT_EQ(BuildUpdateArgument("Plakon", 7, kProgramVersion, UpdateMode::Manual),
              "Plakon.exe[7]|RX|V2.10|0");
#else
    EXPECT_EQ(BuildUpdateArgument("Plakon", 1234, "V2.10", UpdateMode::Automatic),
              "Plakon[1234]|RX|V2.10|1");
    EXPECT_EQ(BuildUpdateArgument("Plakon", 7, kProgramVersion, UpdateMode::Manual),
              "Plakon[7]|RX|V2.10|0");
#endif
}

TEST(UpdateArgument, ParsedField) {
    struct Case {
        const char* argument;
        const char* name;
        int pid;
        const char* code;
        const char* version;
        bool automatic;
    };
    const Case cases[] = {
        {"Plakon[2412]|RX|V2.10|1", "Plakon", 2412, "RX", "V2.10", true},
        {"Plakon.exe[2412]|RX|V2.10|0", "Plakon.exe", 2412, "RX", "V2.10", false},
        {"Plakon|RX|V2.10|0", "Plakon", -1, "RX", "V2.10", false},
        {"[12]x|RX|V2.10|0", "[12]x", -1, "RX", "V2.10", false},
        {"Plakon[99]|RX|V2.10|3", "Plakon", 99, "RX", "V2.10", true},
        {"Plakon[99]|RX|V2.10|2", "Plakon", 99, "RX", "V2.10", false},
        {"Plakon[99]|RX|V2.10|", "Plakon", 99, "RX", "V2.10", false},
        // Missing separators leave the later fields empty and the rest as the mode.
        {"Plakon[5]|RX", "Plakon", 5, "", "", false},
        {"Plakon[5]", "", -1, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const UpdateArgs a = ParseUpdateArgument(c.argument);
        EXPECT_EQ(a.programName, c.name);
        EXPECT_EQ(a.processId, c.pid);
        EXPECT_EQ(a.productCode, c.code);
        EXPECT_EQ(a.version, c.version);
        EXPECT_EQ(a.automatic, c.automatic);
    }
}

TEST(UpdateArgument, LauncherOutputParsesBack) {
    const UpdateArgs a =
        ParseUpdateArgument(BuildUpdateArgument("Plakon", 31337, "V2.10", UpdateMode::Automatic));
    // The program's file name, as the list of processes shows it.
    EXPECT_EQ(a.programName, std::string("Plakon") + kExecutableSuffix);
    EXPECT_EQ(a.processId, 31337);
    EXPECT_EQ(a.productCode, "RX");
    EXPECT_TRUE(a.automatic);
}

TEST(Version, ComparesDigitRunsAsNumbersAndLettersWithoutCase) {
    EXPECT_GT(CompareVersions("V2.10", "V2.9"), 0);
    EXPECT_LT(CompareVersions("V2.9", "V2.10"), 0);
    EXPECT_EQ(CompareVersions("v2.11", "V2.11"), 0);
    EXPECT_EQ(CompareVersions("V2.010", "V2.10"), 0);
    EXPECT_GT(CompareVersions("V2.11", "V2.10"), 0);
    EXPECT_GT(CompareVersions("V3.0", "V2.99"), 0);
    EXPECT_GT(CompareVersions("V2.10.1", "V2.10"), 0);
    EXPECT_GT(CompareVersions("V12345678901234567890", "V9"), 0);
    EXPECT_LT(CompareVersions("", "V2.10"), 0);
}

TEST(Manifest, TagsAnyCaseAndEndAtFirstEmptyLine) {
    const Manifest m = ParseManifest(
        "V2.11\r\n[DEL]old.dll\r\n[add]Update\r\ndata/Template.docx\r\n\r\n[ADD]never.txt\r\n");
    EXPECT_EQ(m.version, "V2.11");
    EXPECT_EQ(m.deleteList, std::vector<std::string>{"old.dll"});
    EXPECT_EQ(m.downloadList, (std::vector<std::string>{"Update", "data/Template.docx"}));
}

TEST(Manifest, LinesAndEnds) {
    // A last entry without a line end still counts; a tag only counts at the line start.
    Manifest m = ParseManifest("V2.11\r\n[Del]a.txt\r\nx[ADD]b\r\nlast");
    EXPECT_EQ(m.deleteList, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(m.downloadList, (std::vector<std::string>{"x[ADD]b", "last"}));
    // Only a first line.
    m = ParseManifest("V2.11\r\n");
    EXPECT_EQ(m.version, "V2.11");
    EXPECT_TRUE(m.downloadList.empty());
    EXPECT_TRUE(m.deleteList.empty());
    // No complete first line: no version at all, so nothing is ever offered.
    m = ParseManifest("V2.11");
    EXPECT_EQ(m.version, "");
    // Bare line feeds are not line ends.
    m = ParseManifest("V2.11\nfoo\r\nbar\r\n");
    EXPECT_EQ(m.version, "V2.11\nfoo");
    EXPECT_EQ(m.downloadList, std::vector<std::string>{"bar"});
}

TEST(Manifest, BytesAreGbkUpToTheFirstZero) {
    // "V2.11\r\n数据.txt" in GBK, followed by a zero byte and garbage.
    const std::string gbk = "V2.11\r\n\xCA\xFD\xBE\xDD.txt";
    EXPECT_EQ(DecodeManifestBytes(gbk + std::string("\0\xFF\xFF", 3)), "V2.11\r\n数据.txt");
    EXPECT_EQ(DecodeManifestBytes("\x81"), std::nullopt);  // a cut-off double byte
}

TEST(Manifest, AddedExtensionIsDroppedFromTheFileNameOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Plakon.exe.bin", "Plakon.exe"},
        {"Plakon.exe.txt", "Plakon.exe"},
        {"readme.txt", "readme.txt"},
        {"read.html", "read.html"},  // exactly 5 characters from the dot
        {"Template.docx", "Template.docx"},
        {"Plakon", "Plakon"},
        {"x.tar.gz", "x.tar"},
        {"a.b.averyverylongext", "a.b.averyverylongext"},  // more than 10: not an added one
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(DropAddedExtension(in), out) << in;
    }
    // A dot in a folder name does not count.
    test::TempDir dir;
    EXPECT_EQ(ResolveEntry(dir.Path(), "lib.v2/x.dll", true), dir.Path() / "lib.v2" / "x.dll");
    EXPECT_EQ(ResolveEntry(dir.Path(), "data/Plakon.exe.bin", true),
              dir.Path() / "data" / "Plakon.exe");
    // Names to delete are taken as they are.
    EXPECT_EQ(ResolveEntry(dir.Path(), "Plakon.exe.bin", false), dir.Path() / "Plakon.exe.bin");
}

TEST(Manifest, EntriesOutsideTheProgramDirectoryAreRefused) {
    test::TempDir dir;
    const fs::path prog = dir / "prog";
    fs::create_directories(prog);
    for (const char* bad : {"../x", "/etc/x", "data/../../x", "..", "a\\b", "C:x", "c:/x", "",
                            "data/", "a//b", "./x", "a\rb", ".abcdefg"}) {
        EXPECT_EQ(ResolveEntry(prog, bad, true), std::nullopt) << bad;
    }
    for (const char* good : {"x", "data/sub/x.dll", "a..b", "~Update.tmp"}) {
        EXPECT_NE(ResolveEntry(prog, good, true), std::nullopt) << good;
    }
    // Names are UTF-8, whatever the system's code page.
    EXPECT_EQ(ResolveEntry(prog, "数据/报告.docx", true),
              prog / fs::path(u8"数据") / u8"报告.docx");
}

TEST(Manifest, EntriesThroughALinkToOutsideAreRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the standard library of this build makes no symbolic links on Windows";
#else
    test::TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "prog");
    fs::create_directory_symlink(dir / "outside", dir / "prog" / "link");
    EXPECT_EQ(ResolveEntry(dir / "prog", "link/x", true), std::nullopt);
    EXPECT_NE(ResolveEntry(dir / "prog", "linked/x", true), std::nullopt);
#endif
}

#ifndef _WIN32
// Folders below `dir`, one in another, that together make a path longer than the system takes
// in one piece; made and removed relative to each other, since their full path is too long.
class DeepFolders {
  public:
    DeepFolders(const fs::path& dir, int depth, const std::string& name) : name_(name) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            fds_.push_back(fd);
            ::mkdirat(fd, name.c_str(), 0700);
            fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~DeepFolders() {
        for (auto fd = fds_.rbegin(); fd != fds_.rend(); ++fd) {
            ::unlinkat(*fd, name_.c_str(), AT_REMOVEDIR);
            ::close(*fd);
        }
    }
    int Depth() const { return static_cast<int>(fds_.size()); }

  private:
    std::string name_;
    std::vector<int> fds_;
};
#endif

// A look at the file system that fails tells nothing about where a path leads: every failure is
// a refusal, each with its own reason, never taken for a folder that is not a link.
TEST(Manifest, EveryFailedLookIsARefusalWithItsReason) {
    test::TempDir dir;
    const fs::path prog = dir / "prog";
    fs::create_directories(prog / "sub");
    const std::string part255(255, 'n');
    const std::string part256(256, 'n');
    EntryResolver resolver(prog);
    for (const std::string& entry : {part256, part256 + "/x", "sub/" + part256 + "/x"}) {
        SCOPED_TRACE(entry.size());
        const EntryCheck check = resolver.Check(entry, true);
        EXPECT_EQ(check.path, std::nullopt);
        EXPECT_EQ(check.fault, EntryFault::PartTooLong);
        EXPECT_EQ(DescribeEntryFault(check), "有一段名称超过 255 字节");
    }
    EXPECT_NE(resolver.Resolve(part255 + "/" + part255, true), std::nullopt);
    EXPECT_EQ(resolver.Check("a/../b", true).fault, EntryFault::BadPart);
    EXPECT_EQ(resolver.Check("/a", true).fault, EntryFault::Absolute);
#ifndef _WIN32
    // Folders that exist, each name short enough, the whole too long to look at.
    const std::string name(250, 'd');
    const DeepFolders deep(prog, 17, name);
    ASSERT_EQ(deep.Depth(), 17);
    std::string entry;
    for (int i = 0; i < 17; ++i) {
        entry += name + "/";
    }
    const EntryCheck tooLong = resolver.Check(entry + "x", true);
    EXPECT_EQ(tooLong.path, std::nullopt);
    EXPECT_EQ(tooLong.fault, EntryFault::FileSystemError);
    EXPECT_EQ(DescribeEntryFault(tooLong), "检查路径时出错：名称或路径过长");
    // A loop of links.
    fs::create_directory_symlink("loop", prog / "loop");
    const EntryCheck loop = resolver.Check("loop/x", true);
    EXPECT_EQ(loop.fault, EntryFault::FileSystemError);
    EXPECT_EQ(DescribeEntryFault(loop), "检查路径时出错：符号链接层数过多");
    // A folder the user may not look into (root may look into any).
    if (::geteuid() != 0) {
        fs::create_directories(prog / "locked" / "in");
        fs::permissions(prog / "locked", fs::perms::none);
        const EntryCheck locked = resolver.Check("locked/in/x", true);
        fs::permissions(prog / "locked", fs::perms::owner_all);
        EXPECT_EQ(locked.fault, EntryFault::FileSystemError);
        EXPECT_EQ(DescribeEntryFault(locked), "检查路径时出错：没有访问权限");
    }
#endif
}

// The rules a signed list must meet beyond its paths, with the entry each refusal names.
TEST(Manifest, ReleaseListsThatCannotInstallAsMeantAreRefused) {
    test::TempDir dir;
    const EntryResolver resolver(dir.Path());
    const std::string sum(64, 'a');
    // Checksums for the given entries.
    auto sums = [&](std::initializer_list<const char*> entries) {
        std::string section = "\r\n";
        for (const char* e : entries) {
            section += "SHA256 " + sum + " " + e + "\r\n";
        }
        return section;
    };
    struct Case {
        const char* what;
        std::string list;
        std::optional<ReleaseRule> rule;
        std::string message;
    };
    const Case cases[] = {
        {"accepted",
         "V2.11\r\nPlakon.exe.bin\r\n[DEL]Plakon.exe.bin\r\n" + sums({"Plakon.exe.bin"}),
         std::nullopt, ""},
        {"listed twice", "V2.11\r\nPlakon\r\n[ADD]Plakon\r\n" + sums({"Plakon"}),
         ReleaseRule::SameName, "更新列表中的“Plakon”和“Plakon”都会安装为“Plakon”"},
        {"one installed name", "V2.11\r\nPlakon\r\nPlakon.desktop\r\n" + sums({"Plakon"}),
         ReleaseRule::SameName, "更新列表中的“Plakon”和“Plakon.desktop”都会安装为“Plakon”"},
        {"one name but the case", "V2.11\r\ndata/a.DLL\r\ndata/A.dll\r\n", ReleaseRule::SameName,
         "更新列表中的“data/a.DLL”和“data/A.dll”都会安装为“data/A.dll”"},
        {"the list", "V2.11\r\nUpdate.txt\r\n" + sums({"Update.txt"}), ReleaseRule::ListItself,
         "更新列表中的“Update.txt”是更新列表或其签名本身，不能作为要下载的文件"},
        {"its signature", "V2.11\r\nupdate.TXT.sig\r\n", ReleaseRule::ListItself, ""},
        {"deletes what it installs", "V2.11\r\nPile.ini.example\r\n[DEL]pile.ini\r\n",
         ReleaseRule::DeletesInstalled,
         "更新列表中的“[DEL]pile.ini”会删除本次安装的“Pile.ini.example”"},
        {"a long part", "V2.11\r\n[DEL]" + std::string(256, 'x') + "\r\n", ReleaseRule::BadPath,
         "更新列表中的“[DEL]" + std::string(256, 'x') + "”不能使用：有一段名称超过 255 字节"},
        {"no checksum", "V2.11\r\nx.dll\r\ny.dll\r\n" + sums({"x.dll"}), ReleaseRule::NoChecksum,
         "更新列表中的“y.dll”没有校验值"},
        {"a malformed checksum", "V2.11\r\nx.dll\r\n\r\nSHA256 zz x.dll\r\n",
         ReleaseRule::BadChecksums, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckedRelease checked = CheckRelease(c.list, ParseManifest(c.list), resolver);
        ASSERT_EQ(checked.problem.has_value(), c.rule.has_value());
        if (!c.rule) {
            EXPECT_EQ(checked.hashes.at("Plakon.exe.bin"), sum);
            continue;
        }
        EXPECT_EQ(checked.problem->rule, *c.rule);
        if (!c.message.empty()) {
            EXPECT_EQ(DescribeReleaseProblem(*checked.problem), c.message);
        }
    }
}

TEST(Manifest, UrlPathIsPercentEncoded) {
    EXPECT_EQ(EncodeUrlPath("data/sub/x-1_2.~dll"), "data/sub/x-1_2.~dll");
    EXPECT_EQ(EncodeUrlPath("my file#1?.txt"), "my%20file%231%3F.txt");
    EXPECT_EQ(EncodeUrlPath("数"), "%E6%95%B0");
}

}  // namespace
}  // namespace plakon::update

namespace plakon::update {
namespace {

TEST(Manifest, ChecksumsFollowTheList) {
    const std::string a(64, 'a');
    const std::string upper(64, 'B');
    struct Case {
        const char* what;
        std::string text;
        std::optional<FileHashes> hashes;
    };
    const Case cases[] = {
        {"none", "V2.11\r\nx\r\n", FileHashes{}},
        {"after the empty line",
         "V2.11\r\nx\r\n\r\nSHA256 " + a + " x\r\nnote\r\nSHA256 " + upper + " 数据/y z\r\n",
         FileHashes{{"x", a}, {"数据/y z", std::string(64, 'b')}}},
        // Before the empty line such a line is an entry to download, not a checksum.
        {"inside the list", "V2.11\r\nSHA256 " + a + " x\r\n", FileHashes{}},
        {"short", "V2.11\r\n\r\nSHA256 " + a.substr(1) + " x\r\n", std::nullopt},
        {"not hex", "V2.11\r\n\r\nSHA256 " + std::string(64, 'g') + " x\r\n", std::nullopt},
        {"no entry", "V2.11\r\n\r\nSHA256 " + a + " \r\n", std::nullopt},
        {"twice", "V2.11\r\n\r\nSHA256 " + a + " x\r\nSHA256 " + a + " x\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseFileHashes(c.text), c.hashes);
    }
}

TEST(Manifest, ChecksumSectionIsRewrittenWhole) {
    const std::string a(64, 'a');
    const std::vector<std::pair<std::string, std::string>> hashes = {{"x", a}};
    const std::string want = "V2.11\r\nx\r\n\r\nnote\r\nSHA256 " + a + " x\r\n";
    // From no section, from an old one, and again from its own result.
    for (const std::string& text :
         {std::string("V2.11\r\nx\r\n\r\nnote\r\n"),
          "V2.11\r\nx\r\n\r\nSHA256 " + std::string(64, 'c') + " old\r\nnote\r\n", want}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WithFileHashes(text, hashes), want);
    }
    EXPECT_EQ(WithFileHashes("V2.11\r\nx", hashes), "V2.11\r\nx\r\n\r\nSHA256 " + a + " x\r\n");
    // The list itself reads as before.
    const Manifest m = ParseManifest(want);
    EXPECT_EQ(m.version, "V2.11");
    EXPECT_EQ(m.downloadList, std::vector<std::string>{"x"});
}

// The journal is only believed where it names our own files below the program folder, and
// whole: anything else is left alone, the journal included, and nothing is renamed or removed.
TEST(SwapJournal, ForeignOrPartialJournalChangesNothing) {
    test::TempDir dir;
    const fs::path prog = dir.Path() / "prog";
    fs::create_directories(prog / "sub");
    const auto write = [](const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string ours = ".victim.txt.~update-abcdef";
    const std::string head = "plakon-swap 1\nphase forward\n";
    const std::string cases[] = {
        head + "file\t../outside.txt\t../.outside.txt.~update-abcdef\t\nend\n",
        head + "file\tvictim.txt\tother.txt\t\nend\n",
        head + "file\tvictim.txt\tsub/" + ours + "\t\nend\n",
        head + "file\tvictim.txt\t" + ours + "\tother.txt\nend\n",
        head + "delete\t../outside.txt\nend\n",
        head + "file\tvictim.txt\t" + ours + "\t\n",  // cut off: no end
        "plakon-swap 2\nphase forward\nend\n",
    };
    for (const auto& journal : cases) {
        SCOPED_TRACE(journal);
        write(dir.Path() / "outside.txt", "keep");
        write(dir.Path() / ".outside.txt.~update-abcdef", "evil");
        write(prog / "victim.txt", "keep");
        write(prog / "other.txt", "other");
        write(prog / ours, "new");
        write(prog / "sub" / ours, "new");
        write(prog / kJournalName, journal);
        EXPECT_EQ(RecoverInterruptedUpdate(prog), Recovery::Failed);
        EXPECT_EQ(read(dir.Path() / "outside.txt"), "keep");
        EXPECT_EQ(read(prog / "victim.txt"), "keep");
        EXPECT_EQ(read(prog / "other.txt"), "other");
        EXPECT_EQ(read(prog / ours), "new");
        EXPECT_EQ(read(prog / kJournalName), journal);
    }
#ifndef _WIN32
    // A pipe in its place is refused at once, without waiting for a writer.
    fs::remove(prog / kJournalName);
    ASSERT_EQ(mkfifo((prog / kJournalName).c_str(), 0600), 0);
    EXPECT_EQ(RecoverInterruptedUpdate(prog), Recovery::Failed);
#endif
}

}  // namespace
}  // namespace plakon::update
