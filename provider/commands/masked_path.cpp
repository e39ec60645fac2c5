// vorka-provider masked-path < PATH: the path with its copy's password masked.
#include "commands.h"

#include "provider/copy_list.h"
#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"

#include <iostream>
#include <string>

int RunMaskedPath(int argc, char**) {
    std::string path;
    if (argc != 2 || !ReadNameLine(std::cin, path)) return Usage();
    std::cout << MaskedPath(path) << "\n";
    return 0;
}
