// Update: started by the main program with one argument naming it, its process id, product
// line, version and mode; installs a newer release from the update server and restarts it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"
#include "platform/Process.h"
#include "update/SodiumRelease.h"
#include "update/Updater.h"

#ifdef PLAKON_UPDATE_GUI
#include <QApplication>

#include "update/UpdateDialog.h"
#endif

using namespace plakon::update;

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
    if (argc < 2) {
        return 0;
    }
    const auto executable = plakon::CurrentExecutablePath();
    const auto answer = UnattendedAnswer();
    if (IsUpdaterModule(executable)) {
        // Hand over to a copy so that this file itself can be replaced. An unattended run
        // waits for it, so that its exit status is the update's outcome.
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (answer) {
            return RunWorkingCopy(executable, args).value_or(plakon::kExitFailure);
        }
        StartWorkingCopy(executable, args);
        return 0;
    }

    UpdaterConfig config;
    config.args = ParseUpdateArgument(argv[1]);
    // The copy lives beside the program, so its own directory is the program directory.
    config.updaterDir = executable.parent_path();
    config.baseUrl = UpdateBaseUrl();
    config.publicKey = UpdatePublicKey();
    SodiumVerifier verifier;
    config.verifier = &verifier;
    SystemHttpClient http;
    Updater updater(config, http);

#ifdef PLAKON_UPDATE_GUI
    if (!answer) {
        QApplication app(argc, argv);
        QtPrompter prompts;
        // The manifest is checked before any window shows, so a start without news stays
        // invisible.
        if (!updater.CheckManifest(prompts)) {
            return 0;
        }
        UpdateDialog dlg(updater, prompts);
        prompts.parent = &dlg;
        dlg.exec();
        return 0;
    }
#else
    if (!answer) {
        std::fprintf(stderr,
                     "Update was built without windows: set PLAKON_UPDATE_ANSWER=yes or no.\n");
        return 1;
    }
#endif
    // The status says what happened: 0 installed or nothing to install (no newer version, or
    // the answer was no), 1 a failure or a refused release.
    UnattendedUi ui(*answer);
    if (updater.CheckManifest(ui)) {
        return updater.Install(ui) ? plakon::kExitOk : plakon::kExitFailure;
    }
    return updater.CheckFailed() ? plakon::kExitFailure : plakon::kExitOk;
}
