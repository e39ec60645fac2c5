// vorka-provider password-forms < NAME: the forms of the copy's password to mask, one a line.
#include "commands.h"

#include "provider/copy_list.h"
#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"

#include <iostream>
#include <string>

int RunPasswordForms(int argc, char**) {
    std::string name;
    if (argc != 2 || !ReadNameLine(std::cin, name)) return Usage();
    for (const std::string& form : PasswordForms(name)) std::cout << form << "\n";
    return 0;
}
