#pragma once

#include "common/file_path.h"

#include <string>
#include <vector>

// What the connection file writer asks of Windows. Each call that can fail returns 0 or the
// system's error code. Paths go to the narrow or the wide calls as their encoding says. The
// launcher links desktop_files_win32.cpp; the native tests link a recording fake in its place.

struct WritableFile;  // defined by the implementation

// What the system tells of the current user's desktop folder; DesktopFolderPath chooses from it.
struct DesktopFolderFacts {
    unsigned narrowError = 0;  // 0 when the narrow call gave a path
    std::string narrowPath;    // with "?" for what the ANSI code page cannot hold
    bool narrowExact = false;  // whether the narrow path names the folder the wide call names
    bool wideFound = false;
    std::string widePath;       // UTF-8
    std::string shortAnsiPath;  // the folder's short (8.3) form where the ANSI code page spells it
};
DesktopFolderFacts QueryDesktopFolder();

// The text converted from the ANSI code page to UTF-8.
std::string Utf8FromAnsi(const std::string& ansi);

// Creates an empty file with a new name PREFIX + up to four hex digits + ".tmp" in the folder.
unsigned CreateTemporaryFile(const FilePath& folder, const std::string& prefix, FilePath& path);

struct FoundFile {
    FilePath path;
    std::string name;                 // in the folder's encoding
    unsigned long long lastWritten;   // in 100-nanosecond steps since 1601, as the file system keeps it
};
// The files (not folders) in the folder that match the pattern, with * and ?, which the system
// also tries on short names.
std::vector<FoundFile> FilesMatching(const FilePath& folder, const std::string& pattern);
// Now, on the clock of FoundFile::lastWritten.
unsigned long long CurrentFileTime();

// Creates (or truncates) a file that others may read but not write while it is open.
unsigned CreateFileForWriting(const FilePath& path, WritableFile*& file);
// Opens a file for writing as it is, without truncating it (creating it when missing), sharing
// it with others as CreateFileForWriting does, and tells its length.
unsigned OpenFileForWritingInPlace(const FilePath& path, WritableFile*& file, unsigned long long& length);
// Writes the bytes at the offset, all of them or fails.
unsigned WriteToFileAt(WritableFile* file, unsigned long long offset, const std::string& bytes);
// Makes the file end at the length, cutting or extending it.
unsigned SetFileLength(WritableFile* file, unsigned long long length);
// Flushes the file to disk and closes it; the file is closed even when this fails.
unsigned FlushAndCloseFile(WritableFile* file);
// Moves a file over another in one step, replacing it.
unsigned MoveFileReplacing(const FilePath& from, const FilePath& to);
void DeleteFileIfPresent(const FilePath& path);

void PauseMilliseconds(unsigned milliseconds);
