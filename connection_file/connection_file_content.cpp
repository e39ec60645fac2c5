// The connection file's bytes, apart from writing them, so that the provider's tools can make
// them without a platform layer.
#include "connection_file.h"

#include "connection_file_signatures.h"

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
    std::string content = UnsignedConnectionFileContent(settings);
    for (std::size_t i = 0; i < ConnectionFileSignatureCount; ++i) {
        const ConnectionFileSignature& signature = ConnectionFileSignatures[i];
        if (settings.profileKey == signature.alias && settings.host == signature.host &&
            settings.port == signature.port) {
            content += signature.lines;
            break;
        }
    }
    return content;
}

std::string UnsignedConnectionFileContent(const ConnectionSettings& settings) {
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
