#pragma once

#include <string>

// What the connection file writer asks of Windows. Each call that can fail returns 0 or the
// system's error code. The launcher links desktop_files_win32.cpp; the native tests link a
// recording fake in its place.

struct WritableFile;  // defined by the implementation

// The current user's desktop folder.
unsigned GetDesktopFolder(std::string& folder);

// Creates (or truncates) a file that others may read but not write while it is open.
unsigned CreateFileForWriting(const std::string& path, WritableFile*& file);
unsigned WriteToFile(WritableFile* file, const std::string& bytes);
// Flushes the file to disk and closes it; the file is closed even when this fails.
unsigned FlushAndCloseFile(WritableFile* file);
// Moves a file over another in one step, replacing it.
unsigned MoveFileReplacing(const std::string& from, const std::string& to);
void DeleteFileIfPresent(const std::string& path);

unsigned long CurrentProcessId();
