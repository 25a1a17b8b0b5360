#pragma once
#include <filesystem>
#include <string>

#include "settings/PileIni.h"

// The print settings dialog's work, free of any window: what it shows when it opens and what
// its OK does to Pile.ini and to the settings in memory.
namespace plakon::print {

inline constexpr const char* kInterferenceText = "页码和页脚位置干涉，请重新设置";
inline constexpr const char* kHeaderTooLongText =
    "页眉内容太长，最多 39 个字节（19 个汉字），请重新设置";
inline constexpr const char* kFooterTooLongText =
    "页脚内容太长，最多 39 个字节（19 个汉字），请重新设置";

class PrintSettingsSession {
  public:
    // inMemory: the settings the pages are drawn with; changed only by a successful OK.
    PrintSettingsSession(std::filesystem::path pileIni, settings::PrintSettings& inMemory);

    // What the dialog shows: the record stored in Pile.ini (a short file reads as zeros
    // past its end). When the file does not open, the defaults, and the file is created
    // with the marker and the default record.
    settings::PrintSettings Open();

    enum class EntryCheck { Accepted, Interference, HeaderTooLong, FooterTooLong };
    // OK with the values entered. Anything but Accepted keeps the dialog open and changes
    // nothing, in memory or on disk; Message() gives the text to show.
    EntryCheck Ok(const settings::PrintSettings& entered);
    static const char* Message(EntryCheck outcome);

  private:
    std::filesystem::path pileIni_;
    settings::PrintSettings& inMemory_;
};

}  // namespace plakon::print
