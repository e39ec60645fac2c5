#include "connection_file.h"

#include "desktop_files.h"

namespace {

// Lines whose value comes from the settings are completed in ConnectionFileContent.
const char* const kLinesBeforePort[] = {
    "redirectclipboard:i:1",
    "redirectposdevices:i:0",
    "redirectprinters:i:1",
    "redirectcomports:i:0",
    "redirectsmartcards:i:0",
    "devicestoredirect:s:*",
    "drivestoredirect:s:*",
    "redirectdrives:i:1",
    "session bpp:i:24",
    "prompt for credentials on client:i:1",
    "span monitors:i:1",
    "use multimon:i:1",
    "remoteapplicationmode:i:1",
};

const char* const kLinesBeforeHost[] = {
    "allow font smoothing:i:1",
    "promptcredentialonce:i:1",
    // Warn, and let the user decide, when the server's identity cannot be verified.
    "authentication level:i:2",
    "gatewayusagemethod:i:2",
    "gatewayprofileusagemethod:i:0",
    "gatewaycredentialssource:i:0",
};

const char* const kLinesAfterAlias[] = {
    "remoteapplicationcmdline:s:",
    "screen mode id:i:2",
    "winposstr:s:0,3,0,0,800,600",
    "compression:i:1",
    "keyboardhook:i:2",
    "audiocapturemode:i:0",
    "videoplaybackmode:i:1",
    "connection type:i:7",
    "networkautodetect:i:1",
    "bandwidthautodetect:i:1",
    "displayconnectionbar:i:1",
    "enableworkspacereconnect:i:0",
    "disable wallpaper:i:0",
    "allow desktop composition:i:0",
    "disable full window drag:i:1",
    "disable menu anims:i:1",
    "disable themes:i:0",
    "disable cursor setting:i:0",
    "bitmapcachepersistenable:i:1",
    "audiomode:i:0",
    "autoreconnection enabled:i:1",
    "prompt for credentials:i:0",
    "negotiate security layer:i:1",
    "remoteapplicationicon:s:",
    "shell working directory:s:",
    "gatewaybrokeringtype:i:0",
    "use redirection server name:i:0",
    "rdgiskdcproxy:i:0",
    "kdcproxyname:s:",
    "desktopwidth:i:800",
    "desktopheight:i:600",
};

void AppendLine(std::string& content, const std::string& line) {
    content += line;
    content += "\r\n";
}

template <std::size_t N>
void AppendLines(std::string& content, const char* const (&lines)[N]) {
    for (const char* line : lines) AppendLine(content, line);
}

}  // namespace

std::string ConnectionFileContent(const ConnectionSettings& settings) {
    const std::string& alias = settings.profileKey;  // a resolved profile holds its alias here
    std::string content;
    AppendLines(content, kLinesBeforePort);
    AppendLine(content, "server port:i:" + settings.port);
    AppendLines(content, kLinesBeforeHost);
    AppendLine(content, "full address:s:" + settings.host);
    AppendLine(content, "alternate shell:s:||" + alias);
    AppendLine(content, "remoteapplicationprogram:s:||" + alias);
    AppendLine(content, "gatewayhostname:s:");
    AppendLine(content, "remoteapplicationname:s:" + alias);
    AppendLines(content, kLinesAfterAlias);
    return content;
}

std::string ConnectionFilePath(const std::string& desktopFolder, const std::string& displayName) {
    return desktopFolder + "\\" + displayName + ".rdp";
}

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
    DeleteStaleFiles(desktop, kTemporaryPattern, kStaleSeconds);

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

std::string IoErrorText(unsigned errorCode) {
    std::string message;
    switch (errorCode) {
        case 2: message = "File not found"; break;
        case 3: message = "Invalid filename"; break;
        case 4: message = "Too many open files"; break;
        case 5: message = "File access denied"; break;
        case 100: message = "Read beyond end of file"; break;
        case 101: message = "Disk full"; break;
        case 106: message = "Invalid numeric input"; break;
        default: message = "I/O error " + std::to_string(errorCode); break;
    }
    if (message.back() != '.') message += '.';
    return "Input/output error writing the connection file.\r\n" + message;
}
