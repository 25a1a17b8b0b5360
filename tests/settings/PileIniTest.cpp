#include <gtest/gtest.h>

#include <functional>

#include "platform/BinaryFile.h"
#include "platform/CodePage.h"
#include "settings/PileIni.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace plakon::settings {
namespace {

using test::ByteWriter;
using test::GetI32;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

TEST(PileIni, FirstStartCreatesThe220ByteDefaultFile) {
    TempDir dir;
    Configuration config = LoadConfiguration(dir / "Pile.ini");
    EXPECT_TRUE(config.fileCreated);
    EXPECT_EQ(config.print, DefaultPrintSettings());
    EXPECT_TRUE(config.autoUpdate);
    auto b = ReadAll(dir / "Pile.ini");
    ASSERT_EQ(b.size(), 220u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("V3.0\0", 5));
    for (size_t i = 5; i < 100; ++i)
        ASSERT_EQ(b[i], 0) << i;
    const std::string company = ToGbk(kCompanyName);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[100])), company);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[140])), company);
    const int32_t expected[] = {1, 1, 0,
                                1, 1, 1};  // reserved, header, footer, page number, data, curve
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(GetI32(b, 180 + 4 * k), expected[k]) << k;
    EXPECT_EQ(GetI32(b, 200), 1);
    for (size_t i = 204; i < 220; ++i)
        ASSERT_EQ(b[i], 0) << i;
    // A second start reads what the first wrote and writes nothing.
    Configuration again = LoadConfiguration(dir / "Pile.ini");
    EXPECT_FALSE(again.fileCreated);
    EXPECT_EQ(again.print, DefaultPrintSettings());
    EXPECT_EQ(ReadAll(dir / "Pile.ini"), b);
}

TEST(PileIni, ShortFileLeavesTheUnreadRestZero) {
    TempDir dir;
    ByteWriter w;
    w.Text(0, std::string("V3.0\0", 5)).Text(100, ToGbk("某某检测中心")).Resize(150);
    WriteAll(dir / "Pile.ini", w.Bytes());
    Configuration config = LoadConfiguration(dir / "Pile.ini");
    EXPECT_EQ(config.print.header, "某某检测中心");
    EXPECT_EQ(config.print.footer, "");
    EXPECT_EQ(config.print.printHeader + config.print.printFooter + config.print.printPageNumber +
                  config.print.printData + config.print.printCurve,
              0);
    EXPECT_TRUE(config.autoUpdate) << "no switch stored means on";
    EXPECT_EQ(ReadAll(dir / "Pile.ini").size(), 150u) << "an existing file is not rewritten";
}

TEST(PileIni, UncreatableFileKeepsDefaultsInMemory) {
    TempDir dir;
    WriteAll(dir / "not-a-folder", {1});
    for (auto path : {dir / "no-such-folder" / "Pile.ini", dir / "not-a-folder" / "Pile.ini"}) {
        Configuration config = LoadConfiguration(path);
        EXPECT_EQ(config.print, DefaultPrintSettings()) << path;
        EXPECT_TRUE(config.autoUpdate);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(PileIni, AutoUpdateSwitchAndPrintCurveAreKeptApart) {
    TempDir dir;
    LoadConfiguration(dir / "Pile.ini");
    ASSERT_TRUE(WriteAutoUpdateSwitch(dir / "Pile.ini", false));
    Configuration config = LoadConfiguration(dir / "Pile.ini");
    EXPECT_FALSE(config.autoUpdate);
    EXPECT_EQ(config.print.printCurve, 1);
    EXPECT_FALSE(ReadSystemSettings(dir / "Pile.ini", true).autoUpdate);

    PrintSettings print = DefaultPrintSettings();
    print.printCurve = 0;
    ASSERT_TRUE(WritePrintSettings(dir / "Pile.ini", print));
    ASSERT_TRUE(WriteAutoUpdateSwitch(dir / "Pile.ini", true));
    config = LoadConfiguration(dir / "Pile.ini");
    EXPECT_TRUE(config.autoUpdate);
    EXPECT_EQ(config.print.printCurve, 0);
    auto b = ReadAll(dir / "Pile.ini");
    EXPECT_EQ(GetI32(b, 180), 0) << "the print settings dialog writes the reserved field as 0";
}

TEST(PileIni, PrintTextsNeverOverrunTheirFields) {
    TempDir dir;
    PrintSettings print = DefaultPrintSettings();
    print.header = "一二三四五六七八九十一二三四五六七八九十一二";
    ASSERT_TRUE(WritePrintSettings(dir / "Pile.ini", print));
    Configuration config = LoadConfiguration(dir / "Pile.ini");
    EXPECT_EQ(config.print.header, "一二三四五六七八九十一二三四五六七八九");
    EXPECT_EQ(config.print.footer, kCompanyName);
}

TEST(PileIni, PasswordReadsUpToItsFirstNul) {
    TempDir dir;
    ByteWriter w;
    w.Text(0, std::string("V3.0\0", 5)).Text(300, std::string("abc\0oldpass12", 13)).Resize(313);
    WriteAll(dir / "Pile.ini", w.Bytes());
    SystemSettings s = ReadSystemSettings(dir / "Pile.ini", false);
    EXPECT_EQ(PasswordText(s.password), "abc");
    EXPECT_EQ(s.password[15], 0) << "bytes past the end of the file read as zero";

    PasswordField field{};
    std::memcpy(field.data(), "secret", 6);
    ASSERT_TRUE(WritePassword(dir / "Pile.ini", field));
    EXPECT_EQ(PasswordText(ReadSystemSettings(dir / "Pile.ini", false).password), "secret");
    EXPECT_EQ(ReadAll(dir / "Pile.ini").size(), 316u);
    // Missing file: empty password, the switch as before.
    SystemSettings none = ReadSystemSettings(dir / "missing.ini", false);
    EXPECT_FALSE(none.autoUpdate);
    EXPECT_EQ(PasswordText(none.password), "");
}

TEST(PileIni, CloseUpkeepRecreatesAMissingFile) {
    TempDir dir;
    KeepConfigurationAtClose(dir / "Pile.ini");
    EXPECT_EQ(ReadAll(dir / "Pile.ini").size(), 220u);
    WriteAll(dir / "Pile.ini", {1, 2, 3});
    KeepConfigurationAtClose(dir / "Pile.ini");
    EXPECT_EQ(ReadAll(dir / "Pile.ini"), (std::vector<unsigned char>{1, 2, 3}));
}

// Pile.ini holds the operation password: readable by its user alone, and never read or written
// through a link another user put in its place.
TEST(PileIni, KeepsThePasswordToItsUser) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and symbolic links";
#else
    TempDir dir;
    LoadConfiguration(dir / "Pile.ini");
    EXPECT_EQ(PermissionBits(dir / "Pile.ini"), 0600u) << "a new file";
    WriteAll(dir / "Old.ini", std::vector<unsigned char>(220, 0));
    std::filesystem::permissions(dir / "Old.ini", std::filesystem::perms(0644));
    LoadConfiguration(dir / "Old.ini");
    EXPECT_EQ(PermissionBits(dir / "Old.ini"), 0600u) << "an existing file is narrowed at start";

    PasswordField secret{'s', 'e', 'c', 'r', 'e', 't'};
    PasswordField another{'x'};
    const std::function<void(const std::filesystem::path&)> uses[] = {
        [](auto& ini) { LoadConfiguration(ini); },
        [](auto& ini) { KeepConfigurationAtClose(ini); },
        [](auto& ini) { EXPECT_EQ(LoadPrintSettings(ini), DefaultPrintSettings()); },
        [](auto& ini) { EXPECT_FALSE(WritePrintSettings(ini, DefaultPrintSettings())); },
        [](auto& ini) { EXPECT_FALSE(WriteAutoUpdateSwitch(ini, false)); },
        [&](auto& ini) { EXPECT_FALSE(WritePassword(ini, another)); },
        [](auto& ini) { EXPECT_EQ(PasswordText(ReadSystemSettings(ini, true).password), ""); },
    };
    for (size_t i = 0; i < std::size(uses); ++i) {
        SCOPED_TRACE(i);
        TempDir folder;
        const auto victim = folder / "victim.ini";
        ASSERT_TRUE(WritePassword(victim, secret));
        const auto before = ReadAll(victim);
        std::filesystem::create_symlink(victim, folder / "Pile.ini");
        uses[i](folder / "Pile.ini");
        EXPECT_EQ(ReadAll(victim), before);
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "Pile.ini"));
    }
#endif
}

}  // namespace
}  // namespace plakon::settings
