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
    std::vector<std::string> args(argv + 1, argv + argc);
    return plakon::cli::Run(args, std::cout, std::cerr);
}
