#include <iostream>

#include "cli/PlakonCli.h"
#include "platform/Process.h"
#ifdef PLAKON_HAVE_PRINT
#include "print/PrintCli.h"
#endif

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
#ifdef PLAKON_HAVE_PRINT
    plakon::cli::SetPrintCommand(&plakon::print::RunPrintCommand);
#endif
    plakon::UseBinaryStandardStreams();
    const std::vector<std::string> args = plakon::ProgramArguments(argc, argv);
    return plakon::cli::Run(args, std::cout, std::cerr);
}
