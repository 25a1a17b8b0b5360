#include "print/PrintSettingsSession.h"

#include "platform/BinaryFile.h"
#include "platform/CodePage.h"

namespace plakon::print {
namespace {

constexpr unsigned char kMarker[5] = {'V', '3', '.', '0', 0};
constexpr size_t kTextLimit = settings::print::kTextSize - 1;

}  // namespace

PrintSettingsSession::PrintSettingsSession(std::filesystem::path pileIni,
                                           settings::PrintSettings& inMemory)
    : pileIni_(std::move(pileIni)), inMemory_(inMemory) {}

settings::PrintSettings PrintSettingsSession::Open() {
    settings::PrintSettingsRecord record{};
    if (auto file = BinaryFile::Open(pileIni_, BinaryFile::Mode::Read)) {
        file->ReadAt(settings::kPrintSettingsOffset, record.data(), record.size());
        return settings::DecodePrintSettings(record);
    }
    record = settings::EncodePrintSettings(settings::DefaultPrintSettings(), 1);
    if (auto file = BinaryFile::Open(pileIni_, BinaryFile::Mode::OpenOrCreate)) {
        file->WriteAt(settings::kMarkerOffset, kMarker, sizeof kMarker);
        file->WriteAt(settings::kPrintSettingsOffset, record.data(), record.size());
    }
    return settings::DecodePrintSettings(record);
}

PrintSettingsSession::Outcome PrintSettingsSession::Ok(const settings::PrintSettings& entered) {
    if (entered.printFooter && entered.printPageNumber) {
        return Outcome::Interference;
    }
    if (!FitsGbk(entered.header, kTextLimit)) {
        return Outcome::HeaderTooLong;
    }
    if (!FitsGbk(entered.footer, kTextLimit)) {
        return Outcome::FooterTooLong;
    }
    // An unwritable Pile.ini still leaves the settings in force for this run.
    settings::WritePrintSettings(pileIni_, entered);
    inMemory_ = entered;
    return Outcome::Accepted;
}

const char* PrintSettingsSession::Message(Outcome outcome) {
    switch (outcome) {
        case Outcome::Interference:
            return kInterferenceText;
        case Outcome::HeaderTooLong:
            return kHeaderTooLongText;
        case Outcome::FooterTooLong:
            return kFooterTooLongText;
        case Outcome::Accepted:
            break;
    }
    return "";
}

}  // namespace plakon::print
