#include "app/Application.h"
#include "platform/Process.h"
#include "platform/ProgramDirectory.h"
#include "update/SwapJournal.h"

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
    // An update cut off while it swapped the program's files is finished or undone before
    // any of them is used.
    plakon::update::RecoverAtProgramStart(plakon::ProgramDirectory());
    plakon::Application app(argc, argv);
    return app.InitInstance();
}
