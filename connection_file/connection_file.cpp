#include "connection_file.h"

#include "common/ansi_text.h"
#include "desktop_files.h"

namespace {

// Temporary files are named ~vkXXXX.tmp: 11 characters, no longer than the shortest final name
// ("VORKA 8.rdp"), so a path that fits for the file fits for its temporary file as well.
const char kTemporaryPrefix[] = "~vk";
const char kTemporaryPattern[] = "~vk*.tmp";
// GetTempFileNameA refuses a folder longer than MAX_PATH - 14 characters.
const std::string::size_type kLongestTemporaryFolder = 246;
// A launcher writes its temporary file in milliseconds; one older than this was left by a run
// that died between creating and moving it (logoff, power loss).
const unsigned kStaleSeconds = 10 * 60;

// Virus scanners, the search indexer and sync clients open a file for a moment after it changes,
// and while they hold it without sharing delete access it cannot be replaced by a move.
const int kMoveAttempts = 5;
const unsigned kMovePauseMilliseconds = 100;

const unsigned kErrorAccessDenied = 5;
const unsigned kErrorSharingViolation = 32;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the name is one GetTempFileNameA gave us: the prefix, four hex digits, ".tmp". The
// search also matches other files (a long name whose short name fits the pattern), and those
// are the user's.
bool IsOurTemporaryName(const std::string& name) {
    // Windows compares file names without regard to case.
    const std::string lowered = AsciiLowerCase(name);
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    if (lowered.size() != prefix + 8 || lowered.compare(0, prefix, kTemporaryPrefix) != 0 ||
        lowered.compare(prefix + 4, 4, ".tmp") != 0) {
        return false;
    }
    for (std::size_t i = prefix; i < prefix + 4; ++i) {
        if (!IsHexDigit(name[i])) return false;
    }
    return true;
}

void DeleteStaleTemporaryFiles(const std::string& folder) {
    for (const std::string& name : FilesOlderThan(folder, kTemporaryPattern, kStaleSeconds)) {
        if (IsOurTemporaryName(name)) DeleteFileIfPresent(folder + "\\" + name);
    }
}

bool IsHeldOpen(unsigned error) {
    return error == kErrorAccessDenied || error == kErrorSharingViolation;
}

// Creates or truncates the file and writes it. Sets created once the file is open, that is, once
// an earlier file of that name has been cut.
unsigned WriteWholeFile(const std::string& path, const std::string& content, bool& created) {
    created = false;
    WritableFile* file = nullptr;
    if (const unsigned error = CreateFileForWriting(path, file)) return error;
    created = true;
    const unsigned error = WriteToFile(file, content);
    const unsigned closeError = FlushAndCloseFile(file);
    return error ? error : closeError;
}

unsigned MoveOverEarlierFile(const std::string& from, const std::string& to) {
    unsigned error = MoveFileReplacing(from, to);
    for (int attempt = 1; attempt < kMoveAttempts && IsHeldOpen(error); ++attempt) {
        PauseMilliseconds(kMovePauseMilliseconds);
        error = MoveFileReplacing(from, to);
    }
    return error;
}

}  // namespace

unsigned WriteConnectionFile(const ConnectionSettings& settings, std::string& writtenPath) {
    std::string desktop;
    if (const unsigned error = GetDesktopFolder(desktop)) return error;
    const std::string path = ConnectionFilePath(desktop, settings.displayName);
    const std::string content = ConnectionFileContent(settings);
    DeleteStaleTemporaryFiles(desktop);

    bool created = false;
    if (desktop.size() > kLongestTemporaryFolder) {
        // No temporary name fits beside the file: write it in place.
        if (const unsigned error = WriteWholeFile(path, content, created)) return error;
        writtenPath = path;
        return 0;
    }

    std::string temporaryPath;
    if (const unsigned error = CreateTemporaryFile(desktop, kTemporaryPrefix, temporaryPath)) return error;
    unsigned error = WriteWholeFile(temporaryPath, content, created);
    bool moved = false;
    if (!error) {
        error = MoveOverEarlierFile(temporaryPath, path);
        moved = error == 0;
        if (IsHeldOpen(error)) {
            // The earlier file is still held: write over it in place, which works when the
            // holder shares write access. Only here can a failing write still cut the earlier
            // file. Where it cannot even be opened, the move's error is what the user is told.
            const unsigned inPlaceError = WriteWholeFile(path, content, created);
            if (!inPlaceError || created) error = inPlaceError;
        }
    }
    if (!moved) DeleteFileIfPresent(temporaryPath);
    if (error) return error;
    writtenPath = path;
    return 0;
}
