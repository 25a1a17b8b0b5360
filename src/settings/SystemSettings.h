#pragma once
#include <filesystem>
#include <string>

#include "settings/PileIni.h"

// The operation password that guards point editing, and the system settings dialog's logic
// (SystemSettingsDialog and PasswordDialog without their windows).
namespace plakon::settings {

inline constexpr int kMaxPasswordChars = 15;

// Held by the application for the running process.
struct AccessState {
    bool pointEditingLocked = true;  // locked at every start
    PasswordField password{};        // refreshed from Pile.ini each time the dialog opens
    bool autoUpdateSwitch = false;   // the dialog's check box as last read or stored
};

// What the settings dialog ended with; the main window logs from it.
struct SettingsOutcome {
    bool confirmed = false;  // closed with OK
    bool passwordCorrect = false;
};

// The outcome of OK in the password change dialog.
struct PasswordChange {
    bool accepted = false;  // the dialog closes; the new password is in force
    std::string message;    // the box to show when not accepted ("提示", OK)
    bool clearOld = false;  // empty edit 1076
    bool clearNew = false;  // empty edits 1072 and 1073
};

// One opening of the system settings dialog.
class SystemSettingsSession {
  public:
    SystemSettingsSession(std::filesystem::path pileIni, AccessState& state);

    // Opening: refreshes the password and the switch from Pile.ini.
    void Open();
    // Check box 1083 ("自动更新 ").
    bool AutoUpdateSwitch() const;
    // OK 1043: compares the entered password exactly, toggles the lock when it is right,
    // stores the switch, and tells the main window what to log.
    SettingsOutcome Confirm(const std::string& enteredPassword, bool autoUpdateChecked);
    // Cancel 1074, close box, Escape: nothing is stored or logged.
    SettingsOutcome Cancel();
    // OK 1043 of PasswordDialog, with its four checks in order.
    PasswordChange ChangePassword(const std::string& oldPassword, const std::string& newPassword,
                                  const std::string& confirmation);

  private:
    std::filesystem::path pileIni_;
    AccessState& state_;
};

}  // namespace plakon::settings
