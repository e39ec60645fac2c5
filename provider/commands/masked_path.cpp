// vorka-provider masked-path PATH: the path with its copy's password masked.
#include "commands.h"

#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"

#include <iostream>

int RunMaskedPath(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::cout << MaskedPath(argv[2]) << "\n";
    return 0;
}
