#pragma once

#include "common/file_path.h"

#include <string>

// What the launcher asks of Windows. The launcher links platform_win32.cpp; the native tests
// link a recording fake in its place.

// The full path of the running executable, or "" when it cannot be read.
std::string OwnModulePath();

// Whether the byte opens a double-byte character in the ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);

// The major version the system reports, or 0 when it cannot be read.
unsigned long OsMajorVersion();

// Message boxes without an owner window and with an OK button; they return when closed.
void ShowInformationBox(const std::string& caption, const std::string& text);
void ShowErrorBox(const std::string& caption, const std::string& text);

// The system folder ("C:\Windows\system32"), without a trailing backslash.
std::string SystemFolder();

// Starts the program hidden through the shell and returns once it has ended. A program that
// cannot be started is skipped without a message of the launcher's own. The program's path is
// ANSI text; the parameters are in the encoding given: UTF-8 ones go to the wide shell call.
void RunHiddenAndWait(const std::string& programPath, const std::string& parameters, TextEncoding parametersEncoding);
