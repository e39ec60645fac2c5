#pragma once

#include "common/ansi_text.h"
#include "common/connection_settings.h"

#include <string>

// The provider issues each customer a copy named KEY$USER$PASSWORD$.exe. Text after the third
// "$" is ignored, so a browser's " (1)" or the extension does no harm.
struct LaunchName {
    std::string profileKey;
    std::string userName;
    std::string password;
};

// The file name part of a path: the text after the last backslash or colon. In double-byte
// code pages a trail byte can equal a backslash or colon, and such a byte separates nothing.
std::string FileNameOfPath(const std::string& path, LeadByteTest isLeadByte);

// Splits a file name at its first three "$". A missing separator leaves that field empty.
LaunchName SplitLaunchName(const std::string& fileName);

// Fills profile key, user name and password from the running program's own file name.
void ParseLaunchName(ConnectionSettings& settings);
