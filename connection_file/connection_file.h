#pragma once

#include "common/connection_settings.h"
#include "common/file_path.h"
#include "desktop_files.h"

#include <string>

// The RemoteApp connection file (.rdp) for the settings: 56 lines, each ending in CR LF, single
// byte text without a byte-order mark, and in a signed build the three lines that sign it. User
// name and password never go into it.
std::string ConnectionFileContent(const ConnectionSettings& settings);

// The 56 lines alone, as an unsigned build writes them and as the signature covers them.
std::string UnsignedConnectionFileContent(const ConnectionSettings& settings);

// The desktop folder as the file calls reach it: the narrow path where it is exact; else the
// folder's short name, where the ANSI code page spells it; else the wide path, in UTF-8. Returns
// 0 or the error code when there is no desktop folder.
unsigned DesktopFolderPath(const DesktopFolderFacts& facts, FilePath& folder);

// <folder>\<name>, the name given in the ANSI code page.
FilePath PathInFolder(const FilePath& folder, const std::string& ansiName);

// Writes the content into the folder under the name and sets the path written. Returns 0 or the
// system's error code of the step that failed. The file is replaced whole or not at all: the
// content goes into a temporary file beside it, which then moves over the old one. Two cases
// write in place instead: an earlier file that another program holds open (after a few tries of
// the move), and a folder too long for a temporary name. In place, the file first grows to the
// new length where it must, so a full disk fails before a byte of the earlier file changes.
// Temporary files left by a run that died are removed.
unsigned ReplaceFileInFolder(const FilePath& folder, const std::string& ansiName, const std::string& content,
                             FilePath& writtenPath);

// Writes the connection file "<display name>.rdp" onto the desktop (ReplaceFileInFolder).
unsigned WriteConnectionFile(const ConnectionSettings& settings, FilePath& writtenPath);

// The text of the error box for a failed write: two lines, never the program's own name.
std::string IoErrorText(unsigned errorCode);
