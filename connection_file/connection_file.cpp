#include "connection_file.h"

#include "common/ansi_text.h"
#include "desktop_files.h"

#include <algorithm>

namespace {

// Temporary files are named ~vkXXXX.tmp: 11 characters at most, no longer than the shortest final
// name ("VORKA 8.rdp"), so a path that fits for the file fits for its temporary file as well.
const char kTemporaryPrefix[] = "~vk";
const char kTemporaryPattern[] = "~vk*.tmp";
// GetTempFileNameA and GetTempFileNameW refuse a folder longer than MAX_PATH - 14 characters.
const std::string::size_type kLongestTemporaryFolder = 246;
// A launcher writes its temporary file in milliseconds; one older than this was left by a run
// that died between creating and moving it (logoff, power loss).
const unsigned long long kStaleSeconds = 10 * 60;
const unsigned long long kFileTimeStepsPerSecond = 10000000;

// Virus scanners, the search indexer and sync clients open a file for a moment after it changes,
// and while they hold it without sharing delete access it cannot be replaced by a move.
const int kMoveAttempts = 5;
const unsigned kMovePauseMilliseconds = 100;

const unsigned kErrorAccessDenied = 5;
const unsigned kErrorSharingViolation = 32;

// The path's length as the system counts it: UTF-16 units of UTF-8 text; of ANSI text its bytes,
// never fewer than the characters.
std::size_t SystemLength(const FilePath& path) {
    if (path.encoding == TextEncoding::Ansi) return path.text.size();
    std::size_t units = 0;
    for (const char c : path.text) {
        const unsigned byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;  // a character's first byte
        if (byte >= 0xF0) ++units;           // beyond the first plane: two units
    }
    return units;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the name is one GetTempFileNameA gives us: the prefix, one to four hex digits (the
// number is not padded), ".tmp". The search also matches other files (a long name whose short
// name fits the pattern), and those are the user's.
bool IsOurTemporaryName(const std::string& name) {
    // Windows compares file names without regard to case.
    const std::string lowered = AsciiLowerCase(name);
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    const std::size_t suffix = 4;  // ".tmp"
    if (lowered.size() < prefix + 1 + suffix || lowered.size() > prefix + 4 + suffix ||
        lowered.compare(0, prefix, kTemporaryPrefix) != 0 ||
        lowered.compare(lowered.size() - suffix, suffix, ".tmp") != 0) {
        return false;
    }
    return std::all_of(name.begin() + prefix, name.end() - suffix, IsHexDigit);
}

// A file dated after now is never stale: it may be another launcher's at work, on a file server
// whose clock runs ahead, with FAT's two-second times, or after the clock was set back.
bool IsStale(unsigned long long lastWritten, unsigned long long now) {
    return lastWritten <= now && now - lastWritten >= kStaleSeconds * kFileTimeStepsPerSecond;
}

void DeleteStaleTemporaryFiles(const FilePath& folder) {
    const unsigned long long now = CurrentFileTime();
    for (const FoundFile& found : FilesMatching(folder, kTemporaryPattern)) {
        if (IsOurTemporaryName(found.name) && IsStale(found.lastWritten, now)) DeleteFileIfPresent(found.path);
    }
}

bool IsHeldOpen(unsigned error) {
    return error == kErrorAccessDenied || error == kErrorSharingViolation;
}

// Creates or truncates the file and writes it.
unsigned WriteWholeFile(const FilePath& path, const std::string& content) {
    WritableFile* file = nullptr;
    if (const unsigned error = CreateFileForWriting(path, file)) return error;
    const unsigned error = WriteToFileAt(file, 0, content);
    const unsigned closeError = FlushAndCloseFile(file);
    return error ? error : closeError;
}

enum class InPlaceProgress {
    NotOpened,
    EarlierWhole,    // opened; the earlier content is as it was
    EarlierChanged,  // the earlier content may be partly overwritten
};

// Writes the content over the file as it stands. Whatever can fail without touching the earlier
// bytes comes first: where the new content is longer, the part beyond the earlier end (a full
// disk fails there, and the file gets its earlier length back); where it is shorter, the cut to
// the new length (a file that another program has mapped cannot be cut). Only then are the
// earlier bytes overwritten.
unsigned WriteInPlace(const FilePath& path, const std::string& content, InPlaceProgress& progress) {
    progress = InPlaceProgress::NotOpened;
    WritableFile* file = nullptr;
    unsigned long long earlierLength = 0;
    if (const unsigned error = OpenFileForWritingInPlace(path, file, earlierLength)) return error;
    progress = InPlaceProgress::EarlierWhole;

    const unsigned long long newLength = content.size();
    const std::size_t overlap = static_cast<std::size_t>(std::min(earlierLength, newLength));
    unsigned error = 0;
    if (newLength > earlierLength) {
        error = WriteToFileAt(file, earlierLength, content.substr(overlap));
        if (error && SetFileLength(file, earlierLength)) progress = InPlaceProgress::EarlierChanged;
    } else if (newLength < earlierLength) {
        error = SetFileLength(file, newLength);
        if (!error) progress = InPlaceProgress::EarlierChanged;
    }
    if (!error && overlap > 0) {
        progress = InPlaceProgress::EarlierChanged;
        error = WriteToFileAt(file, 0, content.substr(0, overlap));
    }
    const unsigned closeError = FlushAndCloseFile(file);
    if (!error && closeError) progress = InPlaceProgress::EarlierChanged;
    return error ? error : closeError;
}

unsigned MoveOverEarlierFile(const FilePath& from, const FilePath& to) {
    unsigned error = MoveFileReplacing(from, to);
    for (int attempt = 1; attempt < kMoveAttempts && IsHeldOpen(error); ++attempt) {
        PauseMilliseconds(kMovePauseMilliseconds);
        error = MoveFileReplacing(from, to);
    }
    return error;
}

}  // namespace

unsigned DesktopFolderPath(const DesktopFolderFacts& facts, FilePath& folder) {
    if (!facts.wideFound || facts.narrowExact) {
        if (facts.narrowError) return facts.narrowError;
        folder = FilePath{facts.narrowPath, TextEncoding::Ansi};
    } else if (!facts.shortAnsiPath.empty()) {
        // A profile folder named in letters outside the ANSI code page (Kazakh letters on a
        // Windows-1251 system) comes back from the narrow call with "?" in their place.
        folder = FilePath{facts.shortAnsiPath, TextEncoding::Ansi};
    } else {
        // Short names are switched off on the volume (the default for data volumes since
        // Windows 8, where redirected desktops live): only the wide calls reach the folder.
        folder = FilePath{facts.widePath, TextEncoding::Utf8};
    }
    return 0;
}

FilePath PathInFolder(const FilePath& folder, const std::string& ansiName) {
    const std::string name = folder.encoding == TextEncoding::Utf8 ? Utf8FromAnsi(ansiName) : ansiName;
    return FilePath{folder.text + "\\" + name, folder.encoding};
}

unsigned ReplaceFileInFolder(const FilePath& folder, const std::string& ansiName, const std::string& content,
                             FilePath& writtenPath) {
    const FilePath path = PathInFolder(folder, ansiName);
    InPlaceProgress progress = InPlaceProgress::NotOpened;
    if (SystemLength(folder) > kLongestTemporaryFolder) {
        // No temporary name fits beside the file: write it in place.
        if (const unsigned error = WriteInPlace(path, content, progress)) return error;
        DeleteStaleTemporaryFiles(folder);
        writtenPath = path;
        return 0;
    }

    FilePath temporaryPath;
    if (const unsigned error = CreateTemporaryFile(folder, kTemporaryPrefix, temporaryPath)) return error;
    unsigned error = WriteWholeFile(temporaryPath, content);
    bool deleteTemporary = true;
    if (!error) {
        error = MoveOverEarlierFile(temporaryPath, path);
        deleteTemporary = error != 0;
        if (IsHeldOpen(error)) {
            // The earlier file is still held: write over it in place, which works when the
            // holder shares write access. Where it cannot even be opened, the move's error is
            // what the user is told.
            const unsigned inPlaceError = WriteInPlace(path, content, progress);
            if (progress != InPlaceProgress::NotOpened) error = inPlaceError;
            // A write that failed after changing the earlier file leaves the complete temporary
            // file beside it: the one whole copy of the new content.
            deleteTemporary = !(inPlaceError && progress == InPlaceProgress::EarlierChanged);
        }
    }
    if (deleteTemporary) DeleteFileIfPresent(temporaryPath);
    if (error) return error;
    // Only now that the file is whole: until then a temporary file kept after a failed write in
    // place may be the one complete copy, however old.
    DeleteStaleTemporaryFiles(folder);
    writtenPath = path;
    return 0;
}

unsigned WriteConnectionFile(const ConnectionSettings& settings, FilePath& writtenPath) {
    FilePath desktop;
    if (const unsigned error = DesktopFolderPath(QueryDesktopFolder(), desktop)) return error;
    return ReplaceFileInFolder(desktop, settings.displayName + ".rdp", ConnectionFileContent(settings), writtenPath);
}
