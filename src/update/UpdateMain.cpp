// Update: started by the main program with one argument naming it, its process id, product
// line, version and mode; installs a newer release from the update server and restarts it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "update/Updater.h"

#ifdef PLAKON_UPDATE_GUI
#include <QApplication>

#include "update/UpdateDlg.h"
#endif

using namespace plakon::update;

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
    if (argc < 2) {
        return 0;
    }
    const auto executable = plakon::CurrentExecutablePath();
    if (IsUpdaterModule(executable)) {
        // Hand over to a copy so that this file itself can be replaced.
        StartWorkingCopy(executable, std::vector<std::string>(argv + 1, argv + argc));
        return 0;
    }

    UpdaterConfig config;
    config.args = ParseUpdateArgument(argv[1]);
    // The copy lives beside the program, so its own directory is the program directory.
    config.updaterDir = executable.parent_path();
    config.baseUrl = UpdateBaseUrl();
    CurlHttpClient http;
    Updater updater(config, http);

    const auto answer = UnattendedAnswer();
#ifdef PLAKON_UPDATE_GUI
    if (!answer) {
        QApplication app(argc, argv);
        QtPrompter prompts;
        // The manifest is checked before any window shows, so a start without news stays
        // invisible.
        if (!updater.CheckManifest(prompts)) {
            return 0;
        }
        CUpdateDlg dlg(updater, prompts);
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
    UnattendedUi ui(*answer);
    if (updater.CheckManifest(ui)) {
        updater.Install(ui);
    }
    return 0;
}
