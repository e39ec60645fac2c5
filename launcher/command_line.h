#pragma once

#include "common/ansi_text.h"

#include <string>

// Encloses an argument in double quotes so that a Windows program splitting its command line
// (CommandLineToArgvW, the C runtime) gets it back whole: a quote inside becomes \" and a run of
// backslashes is doubled where a quote follows it, the closing quote included. The trail byte
// of a double-byte character is never taken for a backslash or a quote.
std::string QuoteArgument(const std::string& argument, LeadByteTest isLeadByte);
