#include <iostream>

#include "cli/PlakonCli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return plakon::cli::Run(args, std::cout, std::cerr);
}
