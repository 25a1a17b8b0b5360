#include "settings/SystemSettings.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"

namespace plakon::settings {
namespace {

// Characters, not bytes: the edits count what the user typed.
size_t CharacterCount(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

SystemSettingsSession::SystemSettingsSession(std::filesystem::path pileIni, AccessState& state)
    : pileIni_(std::move(pileIni)), state_(state) {}

void SystemSettingsSession::Open() {
    SystemSettings stored = ReadSystemSettings(pileIni_, state_.autoUpdateSwitch);
    state_.password = stored.password;
    state_.autoUpdateSwitch = stored.autoUpdate;
}

bool SystemSettingsSession::AutoUpdateSwitch() const {
    return state_.autoUpdateSwitch;
}

SettingsOutcome SystemSettingsSession::Confirm(const std::string& enteredPassword,
                                               bool autoUpdateChecked) {
    SettingsOutcome outcome;
    outcome.confirmed = true;
    outcome.passwordCorrect = enteredPassword == PasswordText(state_.password);
    if (outcome.passwordCorrect) {
        state_.pointEditingLocked = !state_.pointEditingLocked;
    }
    state_.autoUpdateSwitch = autoUpdateChecked;
    WriteAutoUpdateSwitch(pileIni_, autoUpdateChecked);
    return outcome;
}

SettingsOutcome SystemSettingsSession::Cancel() {
    return SettingsOutcome{};
}

PasswordChange SystemSettingsSession::ChangePassword(const std::string& oldPassword,
                                                     const std::string& newPassword,
                                                     const std::string& confirmation) {
    PasswordChange change;
    if (oldPassword != PasswordText(state_.password)) {
        change.message = "原口令错误，请重新输入！";
        change.clearOld = true;
        return change;
    }
    if (newPassword != confirmation) {
        change.message = "新口令输入不一致，请重新输入！";
        change.clearNew = true;
        return change;
    }
    if (newPassword.empty()) {
        change.message = "新口令不能为空，请重新输入！";
        return change;
    }
    if (CharacterCount(newPassword) > size_t(kMaxPasswordChars)) {
        change.message = "新口令不能超过15位，请重新输入！";
        return change;
    }
    // The stored field holds 15 bytes of GBK text: more than 7 Chinese characters do not
    // fit, and a cut password could never be typed again.
    if (!FitsGbk(newPassword, kPasswordSize - 1)) {
        change.message = "新口令不能超过15个字节（7个汉字），请重新输入！";
        return change;
    }
    PasswordField field{};
    StoreGbkField(newPassword, field.data(), field.size());
    state_.password = field;
    if (!WritePassword(pileIni_, field)) {
        // The new password holds for this run; the dialog stays open to tell so.
        change.message = "新口令无法写入Pile.ini，只在本次运行中有效！";
        return change;
    }
    change.accepted = true;
    return change;
}

}  // namespace plakon::settings
