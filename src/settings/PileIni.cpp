#include "settings/PileIni.h"

#include <cstring>

#include "datafile/DataFileFormat.h"
#include "platform/BinaryFile.h"
#include "platform/Bytes.h"
#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace plakon::settings {
namespace {

// Pile.ini holds the operation password: it is opened only as itself, never through a link
// someone put in its place, and is readable by its user alone. An existing file with wider
// access is narrowed when it is the user's (only its owner may change its bits).
Result<BinaryFile> OpenPileIni(const std::filesystem::path& pileIni, BinaryFile::Mode mode) {
    auto file = BinaryFile::OpenOwn(pileIni, mode);
    if (file) {
        if (auto bits = file->Permissions(); bits && (*bits & 077) != 0) {
            file->SetPermissions(*bits & 0700);
        }
    }
    return file;
}

// Opens for writing, creating the file when missing and keeping its content, and writes the
// marker that every writer puts first.
Result<BinaryFile> OpenForWriting(const std::filesystem::path& pileIni) {
    auto file = OpenPileIni(pileIni, BinaryFile::Mode::OpenOrCreate);
    if (file &&
        !file->WriteAt(kMarkerOffset, datafile::kCurrentMarker, sizeof datafile::kCurrentMarker)) {
        return Error{PathToUtf8(pileIni)};
    }
    return file;
}

int32_t Flag(const PrintSettingsRecord& r, size_t offset) {
    return LoadI32(r.data() + offset);
}

void CreateWithDefaults(const std::filesystem::path& pileIni, bool writeSwitch) {
    auto file = OpenForWriting(pileIni);
    if (!file) {
        return;
    }
    PrintSettingsRecord record = EncodePrintSettings(DefaultPrintSettings(), 1);
    file->WriteAt(kPrintSettingsOffset, record.data(), record.size());
    if (writeSwitch) {
        // The running program's automatic-update flag, which is on at every start; the same
        // four bytes are the record's print-curve flag, whose default is 1 as well.
        unsigned char on[4];
        StoreI32(on, 1);
        file->WriteAt(kPrintCurveOffset, on, 4);
    }
}

}  // namespace

PrintSettingsRecord EncodePrintSettings(const PrintSettings& s, int32_t reserved) {
    PrintSettingsRecord r{};
    StoreGbkField(s.header, reinterpret_cast<char*>(r.data() + print::kHeaderText),
                  print::kTextSize);
    StoreGbkField(s.footer, reinterpret_cast<char*>(r.data() + print::kFooterText),
                  print::kTextSize);
    StoreI32(r.data() + print::kReserved, reserved);
    StoreI32(r.data() + print::kPrintHeader, s.printHeader);
    StoreI32(r.data() + print::kPrintFooter, s.printFooter);
    StoreI32(r.data() + print::kPrintPageNumber, s.printPageNumber);
    StoreI32(r.data() + print::kPrintData, s.printData);
    StoreI32(r.data() + print::kPrintCurve, s.printCurve);
    return r;
}

PrintSettings DecodePrintSettings(const PrintSettingsRecord& r) {
    PrintSettings s;
    s.header = FromGbkField(reinterpret_cast<const char*>(r.data() + print::kHeaderText),
                            print::kTextSize);
    s.footer = FromGbkField(reinterpret_cast<const char*>(r.data() + print::kFooterText),
                            print::kTextSize);
    s.printHeader = Flag(r, print::kPrintHeader);
    s.printFooter = Flag(r, print::kPrintFooter);
    s.printPageNumber = Flag(r, print::kPrintPageNumber);
    s.printData = Flag(r, print::kPrintData);
    s.printCurve = Flag(r, print::kPrintCurve);
    return s;
}

PrintSettings DefaultPrintSettings() {
    return PrintSettings{kCompanyName, kCompanyName, 1, 0, 1, 1, 1};
}

PrintSettings ReadPrintSettings(const BinaryFile& pileIni) {
    PrintSettingsRecord record{};
    pileIni.ReadAt(kPrintSettingsOffset, record.data(), record.size());
    return DecodePrintSettings(record);
}

Configuration LoadConfiguration(const std::filesystem::path& pileIni) {
    Configuration config;
    auto file = OpenPileIni(pileIni, BinaryFile::Mode::Read);
    if (file) {
        config.print = ReadPrintSettings(*file);
        unsigned char bytes[4];
        if (file->ReadExact(kAutoUpdateOffset, bytes, 4)) {
            config.autoUpdate = LoadI32(bytes) != 0;
        }
        return config;
    }
    config.print = DefaultPrintSettings();
    CreateWithDefaults(pileIni, true);
    config.fileCreated = true;
    return config;
}

PrintSettings LoadPrintSettings(const std::filesystem::path& pileIni) {
    if (auto file = OpenPileIni(pileIni, BinaryFile::Mode::Read)) {
        return ReadPrintSettings(*file);
    }
    CreateWithDefaults(pileIni, false);
    return DefaultPrintSettings();
}

void KeepConfigurationAtClose(const std::filesystem::path& pileIni) {
    if (OpenPileIni(pileIni, BinaryFile::Mode::Read)) {
        return;
    }
    CreateWithDefaults(pileIni, false);
}

bool WritePrintSettings(const std::filesystem::path& pileIni, const PrintSettings& s) {
    auto file = OpenForWriting(pileIni);
    if (!file) {
        return false;
    }
    PrintSettingsRecord record = EncodePrintSettings(s, 0);
    return file->WriteAt(kPrintSettingsOffset, record.data(), record.size());
}

SystemSettings ReadSystemSettings(const std::filesystem::path& pileIni, bool previousSwitch) {
    SystemSettings s;
    s.autoUpdate = previousSwitch;
    auto file = OpenPileIni(pileIni, BinaryFile::Mode::Read);
    if (!file) {
        return s;
    }
    unsigned char bytes[4];
    s.autoUpdate = file->ReadExact(kAutoUpdateOffset, bytes, 4) ? LoadI32(bytes) != 0 : true;
    file->ReadAt(kPasswordOffset, s.password.data(), s.password.size());
    return s;
}

bool WriteAutoUpdateSwitch(const std::filesystem::path& pileIni, bool on) {
    auto file = OpenForWriting(pileIni);
    if (!file) {
        return false;
    }
    unsigned char bytes[4];
    StoreI32(bytes, on ? 1 : 0);
    return file->WriteAt(kAutoUpdateOffset, bytes, 4);
}

bool WritePassword(const std::filesystem::path& pileIni, const PasswordField& password) {
    auto file = OpenForWriting(pileIni);
    return file && file->WriteAt(kPasswordOffset, password.data(), password.size());
}

std::string PasswordText(const PasswordField& password) {
    return FromGbkField(password.data(), password.size());
}

}  // namespace plakon::settings
