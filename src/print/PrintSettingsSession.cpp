#include "print/PrintSettingsSession.h"

#include "platform/CodePage.h"

namespace plakon::print {
namespace {

constexpr size_t kTextLimit = settings::print::kTextSize - 1;

}  // namespace

PrintSettingsSession::PrintSettingsSession(std::filesystem::path pileIni,
                                           settings::PrintSettings& inMemory)
    : pileIni_(std::move(pileIni)), inMemory_(inMemory) {}

settings::PrintSettings PrintSettingsSession::Open() {
    return settings::LoadPrintSettings(pileIni_);
}

PrintSettingsSession::EntryCheck PrintSettingsSession::Ok(const settings::PrintSettings& entered) {
    if (entered.printFooter && entered.printPageNumber) {
        return EntryCheck::Interference;
    }
    if (!FitsGbk(entered.header, kTextLimit)) {
        return EntryCheck::HeaderTooLong;
    }
    if (!FitsGbk(entered.footer, kTextLimit)) {
        return EntryCheck::FooterTooLong;
    }
    // An unwritable Pile.ini still leaves the settings in force for this run.
    settings::WritePrintSettings(pileIni_, entered);
    inMemory_ = entered;
    return EntryCheck::Accepted;
}

const char* PrintSettingsSession::Message(EntryCheck outcome) {
    switch (outcome) {
        case EntryCheck::Interference:
            return kInterferenceText;
        case EntryCheck::HeaderTooLong:
            return kHeaderTooLongText;
        case EntryCheck::FooterTooLong:
            return kFooterTooLongText;
        case EntryCheck::Accepted:
            break;
    }
    return "";
}

}  // namespace plakon::print
