#pragma once

#include <string>

// Encloses an argument in double quotes so that a Windows program splitting its command line
// (CommandLineToArgvW, the C runtime) gets it back whole: a quote inside becomes \" and a run of
// backslashes is doubled where a quote follows it, the closing quote included.
std::string QuoteArgument(const std::string& argument);
