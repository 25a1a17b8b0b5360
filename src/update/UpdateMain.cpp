// Update: started by the main program with one argument naming it, its process id, product
// line, version and mode; installs a newer release from the update server and restarts it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"
#include "platform/Process.h"
#include "platform/ProgramDirectory.h"
#include "update/SodiumRelease.h"
#include "update/Updater.h"

#ifdef PLAKON_UPDATE_GUI
#include <QApplication>

#include "update/UpdateDialog.h"
#endif

using namespace plakon::update;

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
    // UTF-8 whatever the system's code page, so that a program named in Chinese is found.
    const std::vector<std::string> args = plakon::ProgramArguments(argc, argv);
    if (args.empty()) {
        return 0;
    }
    const auto executable = plakon::CurrentExecutablePath();
    const auto answer = UnattendedAnswer();
    // Started by the user's own run, which asked already and starts the program again.
    const bool asAdministrator = args.size() > 1 && args[1] == kAdministratorRunFlag;
    bool folderReadOnly = false;
    if (IsUpdaterModule(executable)) {
        if (plakon::IsWritableFolder(executable.parent_path())) {
            // Hand over to a copy so that this file itself can be replaced. An unattended run
            // waits for it, so that its exit status is the update's outcome, and so does an
            // administrator's run, which the user's run waits on.
            if (answer || asAdministrator) {
                return RunWorkingCopy(executable, args).value_or(plakon::kExitFailure);
            }
            StartWorkingCopy(executable, args);
            return 0;
        }
        if (asAdministrator) {
            return kExitFolderNotWritable;  // the user's run says what to do
        }
        // An installed copy that the user may not change (Program Files): no copy can be made
        // beside it, so this run checks for a release itself and leaves the installation to a
        // run with an administrator's rights.
        folderReadOnly = true;
    }

    UpdaterConfig config;
    config.args = ParseUpdateArgument(args[0]);
    // The copy lives beside the program, so its own directory is the program directory.
    config.updaterDir = executable.parent_path();
    config.baseUrl = UpdateBaseUrl();
    config.publicKey = UpdatePublicKey();
    config.folderReadOnly = folderReadOnly;
    config.agreed = asAdministrator;
    config.restart = !asAdministrator;
    SodiumVerifier verifier;
    config.verifier = &verifier;
    SystemHttpClient http;
    Updater updater(config, http);

    // The status says what happened: 0 installed or nothing to install (no newer version, or
    // the answer was no), 1 a failure or a refused release.
    const auto install = [&](UpdateUi& ui) {
        if (folderReadOnly) {
            return updater.InstallAsAdministrator(ui, executable, args[0]);
        }
        return updater.Install(ui) ? plakon::kExitOk : plakon::kExitFailure;
    };
    const auto noInstall = [&] {
        return updater.CheckFailed() ? plakon::kExitFailure : plakon::kExitOk;
    };
#ifdef PLAKON_UPDATE_GUI
    if (!answer) {
        QApplication app(argc, argv);
        QtPrompter prompts;
        // The manifest is checked before any window shows, so a start without news stays
        // invisible.
        if (!updater.CheckManifest(prompts)) {
            return noInstall();
        }
        if (folderReadOnly) {
            return install(prompts);
        }
        UpdateDialog dlg(updater, prompts);
        prompts.parent = &dlg;
        dlg.exec();
        return dlg.Succeeded() ? plakon::kExitOk : plakon::kExitFailure;
    }
#else
    if (!answer) {
        std::fprintf(stderr,
                     "Update was built without windows: set PLAKON_UPDATE_ANSWER=yes or no.\n");
        return 1;
    }
#endif
    UnattendedUi ui(*answer);
    return updater.CheckManifest(ui) ? install(ui) : noInstall();
}
