#pragma once

#include "common/connection_settings.h"

#include <string>

// The RemoteApp connection file (.rdp) for the settings: 56 lines, each ending in CR LF, single
// byte text without a byte-order mark, and in a signed build the three lines that sign it. User
// name and password never go into it.
std::string ConnectionFileContent(const ConnectionSettings& settings);

// The 56 lines alone, as an unsigned build writes them and as the signature covers them.
std::string UnsignedConnectionFileContent(const ConnectionSettings& settings);

// <desktop folder>\<display name>.rdp
std::string ConnectionFilePath(const std::string& desktopFolder, const std::string& displayName);

// Writes the connection file onto the desktop and sets its path. Returns 0 or the system's
// error code of the step that failed. The file is replaced whole or not at all: the content
// goes into a temporary file beside it, which then moves over the old one. Two cases write in
// place instead: an earlier file that another program holds open (after a few tries of the
// move), and a desktop folder too long for a temporary name. Temporary files left by a run that
// died are removed.
unsigned WriteConnectionFile(const ConnectionSettings& settings, std::string& writtenPath);

// The text of the error box for a failed write: two lines, never the program's own name.
std::string IoErrorText(unsigned errorCode);
