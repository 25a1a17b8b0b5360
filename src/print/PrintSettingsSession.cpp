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
