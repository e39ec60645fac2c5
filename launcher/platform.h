#pragma once

#include "common/file_path.h"

#include <string>

// What the launcher asks of Windows. The launcher links platform_win32.cpp; the native tests
// link a recording fake in its place.

// The full path of the running executable, or "" when it cannot be read.
std::string OwnModulePath();

// Whether the byte opens a double-byte character in the ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);

// The build record the program carries (its resource VORKA_BUILD: NAME=VALUE lines), or "" when
// it carries none.
std::string OwnBuildRecord();

// The major version the system reports, or 0 when it cannot be read.
unsigned long OsMajorVersion();

// Message boxes without an owner window and with an OK button; they return when closed.
void ShowInformationBox(const std::string& caption, const std::string& text);
void ShowErrorBox(const std::string& caption, const std::string& text);

// The user's credential store, where the client finds the credential for a server. Targets
// are compared without regard to case. Texts are ANSI and go to the store as UTF-16 converted
// through the ANSI code page, as the shell converts a narrow command line.
enum class CredentialType { Generic, DomainPassword };
// Removes the entry of that type for the target; nothing happens when there is none.
void DeleteCredential(const std::string& target, CredentialType type);
// Stores a generic entry for the target, replacing one there: the user name, the password as
// its secret (without a terminating NUL), kept on this PC and in a roaming profile (enterprise
// persistence), with no comment, alias or attributes. A store the system refuses (no logon
// session, a policy against saved credentials) is passed over: the client then asks.
void StoreGenericCredential(const std::string& target, const std::string& userName, const std::string& password);

// The system folder ("C:\Windows\system32"), without a trailing backslash.
std::string SystemFolder();

// Starts the program hidden through the shell and returns once it has ended. A program that
// cannot be started is skipped without a message of the launcher's own. The program's path is
// ANSI text; the parameters are in the encoding given: UTF-8 ones go to the wide shell call.
void RunHiddenAndWait(const std::string& programPath, const std::string& parameters, TextEncoding parametersEncoding);
