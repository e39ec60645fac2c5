#pragma once

#include <string>
#include <vector>

// What the connection file writer asks of Windows. Each call that can fail returns 0 or the
// system's error code. The launcher links desktop_files_win32.cpp; the native tests link a
// recording fake in its place.

struct WritableFile;  // defined by the implementation

// The current user's desktop folder, in a form the narrow-character calls reach: the folder's
// name in the ANSI code page, or, where that code page cannot spell it, its short (8.3) name.
unsigned GetDesktopFolder(std::string& folder);

// Creates an empty file with a new name PREFIX + four hex digits + ".tmp" in the folder.
unsigned CreateTemporaryFile(const std::string& folder, const std::string& prefix, std::string& path);
// The names of the files in the folder that match the pattern (with * and ?, which the system
// also tries on short names) and were last written longer ago than the given number of seconds.
std::vector<std::string> FilesOlderThan(const std::string& folder, const std::string& pattern, unsigned seconds);

// Creates (or truncates) a file that others may read but not write while it is open.
unsigned CreateFileForWriting(const std::string& path, WritableFile*& file);
unsigned WriteToFile(WritableFile* file, const std::string& bytes);
// Flushes the file to disk and closes it; the file is closed even when this fails.
unsigned FlushAndCloseFile(WritableFile* file);
// Moves a file over another in one step, replacing it.
unsigned MoveFileReplacing(const std::string& from, const std::string& to);
void DeleteFileIfPresent(const std::string& path);

void PauseMilliseconds(unsigned milliseconds);
