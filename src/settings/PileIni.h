#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

// Pile.ini: the program's small binary configuration file beside the program. Several parts
// of the program write their own byte ranges of it; each writer opens the file (creating it
// when missing, keeping what is there), writes the marker and its own bytes, and closes it.
namespace plakon {
class BinaryFile;
}

namespace plakon::settings {

inline constexpr int64_t kMarkerOffset = 0;           // "V3.0" and a NUL
inline constexpr int64_t kPrintSettingsOffset = 100;  // PrintSettingsRecord, 120 bytes
inline constexpr size_t kPrintSettingsSize = 120;
inline constexpr int64_t kPrintCurveOffset = 200;  // the record's print-curve flag
inline constexpr int64_t kNewFileSize = 220;       // what a first start creates
// The automatic-update switch has four bytes of its own in the unused range after the print
// settings, so that switching the chart off on paper never switches updates off (and the
// other way round). A file without these bytes means "on".
inline constexpr int64_t kAutoUpdateOffset = 220;
inline constexpr int64_t kPasswordOffset = 300;  // operation password, 16 bytes
inline constexpr size_t kPasswordSize = 16;

// Offsets inside PrintSettingsRecord.
namespace print {
inline constexpr size_t kHeaderText = 0;   // 40 bytes GBK
inline constexpr size_t kFooterText = 40;  // 40 bytes GBK
inline constexpr size_t kTextSize = 40;
inline constexpr size_t kReserved = 80;
inline constexpr size_t kPrintHeader = 84;
inline constexpr size_t kPrintFooter = 88;
inline constexpr size_t kPrintPageNumber = 92;
inline constexpr size_t kPrintData = 96;
inline constexpr size_t kPrintCurve = 100;
}  // namespace print

inline constexpr const char* kCompanyName = "北京澄衡仪器科技有限公司";

// The print settings as the program keeps them in memory.
struct PrintSettings {
    std::string header;  // UTF-8; at most 39 bytes in GBK
    std::string footer;
    int printHeader = 0;
    int printFooter = 0;
    int printPageNumber = 0;
    int printData = 0;
    int printCurve = 0;
    friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
};

using PrintSettingsRecord = std::array<unsigned char, kPrintSettingsSize>;
PrintSettingsRecord EncodePrintSettings(const PrintSettings& s, int32_t reserved);
PrintSettings DecodePrintSettings(const PrintSettingsRecord& record);
PrintSettings DefaultPrintSettings();
// The print settings of an open Pile.ini. A short file leaves the unread rest of the record
// zero.
PrintSettings ReadPrintSettings(const BinaryFile& pileIni);

struct Configuration {
    PrintSettings print;
    bool autoUpdate = true;
    bool fileCreated = false;  // the file was missing and has been created
};

// Reads Pile.ini at start, or creates it with the defaults (220 bytes) when it does not open.
// A short file leaves the unread rest of the print settings zero. An unwritable folder
// leaves the defaults in memory and nothing on disk.
Configuration LoadConfiguration(const std::filesystem::path& pileIni);

// The upkeep of the close sequence: a Pile.ini that does not open is created again with the
// defaults, without the switch at offset 200.
void KeepConfigurationAtClose(const std::filesystem::path& pileIni);

// What the print settings dialog opens with: the print settings of Pile.ini, or the defaults
// when it does not open, written to it as KeepConfigurationAtClose writes them.
PrintSettings LoadPrintSettings(const std::filesystem::path& pileIni);

// The print settings dialog's OK: the record (reserved written as 0) at offset 100.
bool WritePrintSettings(const std::filesystem::path& pileIni, const PrintSettings& s);

// The operation password: up to 15 GBK bytes and a NUL.
using PasswordField = std::array<char, kPasswordSize>;

// What the system settings dialog reads when it opens. Missing file: nullopt fields keep
// their previous values (the switch) or stay empty (the password).
struct SystemSettings {
    bool autoUpdate = true;
    PasswordField password{};
};
// Reads the switch and the password; `previous` supplies the switch when the file does not
// open. Password bytes past the end of the file read as zero.
SystemSettings ReadSystemSettings(const std::filesystem::path& pileIni, bool previousSwitch);
bool WriteAutoUpdateSwitch(const std::filesystem::path& pileIni, bool on);
bool WritePassword(const std::filesystem::path& pileIni, const PasswordField& password);

// The password's text: the bytes up to the first NUL, as UTF-8.
std::string PasswordText(const PasswordField& password);

}  // namespace plakon::settings
