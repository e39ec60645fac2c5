// vorka-provider password-forms NAME: the forms of the copy's password to mask, one a line.
#include "commands.h"

#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"

#include <iostream>
#include <string>

int RunPasswordForms(int argc, char** argv) {
    if (argc != 3) return Usage();
    for (const std::string& form : PasswordForms(argv[2])) std::cout << form << "\n";
    return 0;
}
