#pragma once

#include <string>

// What the Windows test programs share: starting a program and waiting for it, and checking the
// ANSI code page the prefix's locale gave them.

// Starts PROGRAM with the whole command line COMMAND_LINE, waits until it ends and returns its
// exit code, or -1 when it could not be started.
long RunChildAndWait(const std::string& program, const std::string& commandLine);

// Whether the ANSI code page is CODE_PAGE; says so when it is not (the locale is missing).
bool HasAnsiCodePage(unsigned codePage);
