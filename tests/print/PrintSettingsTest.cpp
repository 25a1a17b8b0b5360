#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "print/PrintSettingsSession.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace plakon::print {
namespace {

using EntryCheck = PrintSettingsSession::EntryCheck;

class PrintSettingsTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::filesystem::path pile = dir / "Pile.ini";
    settings::PrintSettings inMemory = settings::DefaultPrintSettings();
    PrintSettingsSession session{pile, inMemory};

    static settings::PrintSettings Entered(int header, int footer, int page) {
        return {"新页眉", "新页脚", header, footer, page, 0, 1};
    }
};

TEST_F(PrintSettingsTest, MissingFileIsCreatedWithTheDefaults) {
    EXPECT_EQ(session.Open(), settings::DefaultPrintSettings());
    auto bytes = test::ReadAll(pile);
    ASSERT_EQ(bytes.size(), 220u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("V3.0\0", 5));
    EXPECT_EQ(FromGbk(reinterpret_cast<const char*>(&bytes[100])), "北京澄衡仪器科技有限公司");
    EXPECT_EQ(test::GetI32(bytes, 180), 1);  // reserved, 1 when created by default
    EXPECT_EQ(test::GetI32(bytes, 188), 0);  // footer off
    EXPECT_EQ(test::GetI32(bytes, 200), 1);  // print curve
}

TEST_F(PrintSettingsTest, InterferenceChangesNothingAndReopeningShowsTheFile) {
    session.Open();
    const auto before = test::ReadAll(pile);
    EXPECT_EQ(session.Ok(Entered(1, 1, 1)), EntryCheck::Interference);
    EXPECT_STREQ(PrintSettingsSession::Message(EntryCheck::Interference),
                 "页码和页脚位置干涉，请重新设置");
    EXPECT_EQ(inMemory, settings::DefaultPrintSettings());  // Cancel then leaves it so
    EXPECT_EQ(test::ReadAll(pile), before);
    EXPECT_EQ(session.Open().header, "北京澄衡仪器科技有限公司");
}

TEST_F(PrintSettingsTest, TextsBeyond39GbkBytesAreRefused) {
    auto entered = Entered(1, 0, 1);
    entered.header = std::string(19, 'a') + "二十个汉字二十个汉字";  // 19 + 20 = 39 bytes: fits
    EXPECT_EQ(session.Ok(entered), EntryCheck::Accepted);
    entered.footer = "一二三四五六七八九十一二三四五六七八九十";  // 40 bytes
    EXPECT_EQ(session.Ok(entered), EntryCheck::FooterTooLong);
    entered.header += "x";
    EXPECT_EQ(session.Ok(entered), EntryCheck::HeaderTooLong);
    EXPECT_EQ(session.Open().footer, "新页脚");  // the refused OK stored nothing
}

TEST_F(PrintSettingsTest, OkStoresTheRecordAndKeepsTheUpdateSwitchApart) {
    // An existing file whose automatic-update switch (offset 220) is off.
    test::WriteAll(pile, test::ByteWriter().I32(220, 0).Bytes());
    auto entered = Entered(0, 1, 0);
    entered.printCurve = 1;
    ASSERT_EQ(session.Ok(entered), EntryCheck::Accepted);
    EXPECT_EQ(inMemory, entered);
    auto bytes = test::ReadAll(pile);
    ASSERT_EQ(bytes.size(), 224u);
    EXPECT_EQ(test::GetI32(bytes, 180), 0);  // reserved written 0
    EXPECT_EQ(test::GetI32(bytes, 184), 0);
    EXPECT_EQ(test::GetI32(bytes, 188), 1);
    EXPECT_EQ(test::GetI32(bytes, 196), 0);
    EXPECT_EQ(test::GetI32(bytes, 200), 1);
    EXPECT_EQ(test::GetI32(bytes, 220), 0);
    EXPECT_EQ(session.Open(), entered);
}

TEST_F(PrintSettingsTest, ShortFileReadsZerosPastItsEnd) {
    test::WriteAll(pile, test::ByteWriter().Text(100, ToGbk("页眉")).Resize(150).Bytes());
    auto shown = session.Open();
    EXPECT_EQ(shown.header, "页眉");
    EXPECT_EQ(shown.footer, "");
    EXPECT_EQ(shown.printCurve, 0);
}

}  // namespace
}  // namespace plakon::print
