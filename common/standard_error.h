#pragma once

#include <string>

// Writes the whole text to standard error with one write, for the Linux tools (the provider's
// tool, the connection file signer). The build runs them beside other steps (make -j) that write
// to the same output: a message written in pieces could have their lines between its own, and the
// line that names the cause would lose it. What went to standard output before goes first, as
// with std::cerr.
void SayOnStandardError(const std::string& text);
