/*
 * Checks the system-settings session against a Pile.ini in a temporary folder: unlocking point
 * editing with the stored password, storing the auto-update switch, and changing the password.
 * Each test builds sessions through Session(), which opens one on the fixture's ini and
 * AccessState, so the lock and password kept in that state carry over from one session to the
 * next. Passwords are written into the file as GBK bytes, and the file is read back as raw bytes
 * at fixed offsets.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "settings/PileIni.h"
#include "settings/SystemSettings.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace plakon::settings {
namespace {

using test::ByteWriter;
using test::GetI32;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class SystemSettingsTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path ini = dir / "Pile.ini";
    // Shared by every session of a test; it starts with point editing locked, as the first test
    // asserts.
    AccessState state;

    void SetUp() override { LoadConfiguration(ini); }
    SystemSettingsSession Session() {
        SystemSettingsSession s(ini, state);
        s.Open();
        return s;
    }
    void StorePassword(const std::string& gbkBytes) {
        // Value-initialized, so the bytes after the copied ones are zero and end the stored text.
        PasswordField f{};
        std::copy(gbkBytes.begin(), gbkBytes.end(), f.begin());
        WritePassword(ini, f);
    }
};

TEST_F(SystemSettingsTest, FirstUseEmptyPasswordTogglesTheLockOnEveryCorrectEntry) {
    ASSERT_TRUE(state.pointEditingLocked);
    // With no stored password, an empty entry is correct and each confirm with true flips the
    // lock: locked, then unlocked, locked, unlocked.
    for (bool lockedAfter : {false, true, false}) {
        SettingsOutcome o = Session().Confirm("", true);
        EXPECT_TRUE(o.confirmed);
        EXPECT_TRUE(o.passwordCorrect);
        EXPECT_EQ(state.pointEditingLocked, lockedAfter);
    }
}

TEST_F(SystemSettingsTest, AWrongOrDifferentlyCasedPasswordLeavesTheLock) {
    StorePassword("abc");
    // The comparison is exact and case-sensitive, so another case, an extra space or a prefix each
    // fails.
    for (const char* entered : {"ABC", "abc ", "ab", "x"}) {
        SettingsOutcome o = Session().Confirm(entered, true);
        EXPECT_TRUE(o.confirmed) << entered;
        EXPECT_FALSE(o.passwordCorrect) << entered;
        EXPECT_TRUE(state.pointEditingLocked) << entered;
    }
    EXPECT_TRUE(Session().Confirm("abc", true).passwordCorrect);
    EXPECT_FALSE(state.pointEditingLocked);
}

TEST_F(SystemSettingsTest, StoredPasswordEndsAtItsFirstNul) {
    // The bytes after the NUL are ignored, so "ab" matches.
    StorePassword(std::string("ab\0zzzz", 7));
    EXPECT_TRUE(Session().Confirm("ab", false).passwordCorrect);
}

TEST_F(SystemSettingsTest, TheSwitchIsStoredOnOkOnlyAndApartFromThePrintCurveFlag) {
    auto s = Session();
    EXPECT_TRUE(s.AutoUpdateSwitch());
    s.Cancel();
    // Cancel leaves the value at offset 200 at 1.
    EXPECT_EQ(GetI32(ReadAll(ini), 200), 1);
    s.Confirm("wrong", false);  // also stored when the password is wrong
    auto b = ReadAll(ini);
    ASSERT_GE(b.size(), 224u);
    EXPECT_EQ(GetI32(b, 220), 0);
    EXPECT_EQ(GetI32(b, 200), 1);
    // A new session and a fresh load both read the stored 0 back.
    EXPECT_FALSE(Session().AutoUpdateSwitch());
    EXPECT_FALSE(LoadConfiguration(ini).autoUpdate);

    // Without Pile.ini the switch keeps its value and the password is empty.
    StorePassword("pw");
    std::filesystem::remove(ini);
    auto missing = Session();
    EXPECT_FALSE(missing.AutoUpdateSwitch());
    EXPECT_TRUE(missing.Confirm("", false).passwordCorrect);
}

TEST_F(SystemSettingsTest, PasswordChangeChecksRunInOrder) {
    StorePassword("old");
    struct Case {
        const char* old;
        const char* fresh;
        const char* confirmation;
        const char* message;
        bool clearOld;
        bool clearNew;
    };
    // Each case passes the checks before the one it fails, which shows their order: a wrong old
    // password is reported before a mismatch, a mismatch before an empty entry, and length comes
    // last. "0123456789abcdef" has 16 characters, and the eight Chinese characters take 16 GBK
    // bytes.
    const Case cases[] = {
        {"OLD", "a", "b", "原口令错误，请重新输入！", true, false},
        {"old", "a", "b", "新口令输入不一致，请重新输入！", false, true},
        {"old", "", "", "新口令不能为空，请重新输入！", false, false},
        {"old", "0123456789abcdef", "0123456789abcdef", "新口令不能超过15位，请重新输入！", false,
         false},
        {"old", "一二三四五六七八", "一二三四五六七八",
         "新口令不能超过15个字节（7个汉字），请重新输入！", false, false},
    };
    for (const Case& k : cases) {
        PasswordChange ch = Session().ChangePassword(k.old, k.fresh, k.confirmation);
        EXPECT_FALSE(ch.accepted) << k.message;
        EXPECT_EQ(ch.message, k.message);
        EXPECT_EQ(ch.clearOld, k.clearOld) << k.message;
        EXPECT_EQ(ch.clearNew, k.clearNew) << k.message;
        EXPECT_EQ(PasswordText(state.password), "old");
    }
}

TEST_F(SystemSettingsTest, AnAcceptedPasswordIsInForceAndStoredAt300) {
    StorePassword("longerold");
    auto s = Session();
    PasswordChange ch = s.ChangePassword("longerold", "密码15", "密码15");
    EXPECT_TRUE(ch.accepted);
    EXPECT_TRUE(ch.message.empty());
    auto b = ReadAll(ini);
    const std::string gbk = ToGbk("密码15");
    // The GBK text at offset 300 is read up to its NUL: "密码15" takes 6 bytes, two for each Chinese
    // character.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[300])), gbk);
    EXPECT_TRUE(s.Confirm("密码15", true).passwordCorrect);
    EXPECT_TRUE(Session().Confirm("密码15", true).passwordCorrect);
    // Fifteen characters fit.
    EXPECT_TRUE(Session().ChangePassword("密码15", "123456789012345", "123456789012345").accepted);
}

}  // namespace
}  // namespace plakon::settings
