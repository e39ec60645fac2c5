#include "signed_settings.h"

#include "common/ansi_text.h"

#include <cstddef>
#include <vector>

namespace {

// The secure settings in the order the client's signscope lists them. The last one is not among
// those the client insists on, but Microsoft's own signing service covers it too (as
// "GatewayBrokeringtype"): covering a setting more is harmless, missing one is not.
const char* const kSecureSettings[] = {
    "Full Address", "Alternate Full Address", "PCB", "Use Redirection Server Name", "Server Port",
    "Negotiate Security Layer", "EnableCredSspSupport", "DisableConnectionSharing", "AutoReconnection Enabled",
    "GatewayHostname", "GatewayUsageMethod", "GatewayProfileUsageMethod", "GatewayCredentialsSource", "Support URL",
    "PromptCredentialOnce", "Require pre-authentication", "Pre-authentication server address", "Alternate Shell",
    "Shell Working Directory", "RemoteApplicationProgram", "RemoteApplicationExpandWorkingdir",
    "RemoteApplicationMode", "RemoteApplicationGuid", "RemoteApplicationName", "RemoteApplicationIcon",
    "RemoteApplicationFile", "RemoteApplicationFileExtensions", "RemoteApplicationCmdLine",
    "RemoteApplicationExpandCmdLine", "Prompt For Credentials", "Authentication Level", "AudioMode", "RedirectDrives",
    "RedirectPrinters", "RedirectCOMPorts", "RedirectSmartCards", "RedirectPOSDevices", "RedirectClipboard",
    "DevicesToRedirect", "DrivesToRedirect", "LoadBalanceInfo", "RedirectDirectX", "RDGIsKDCProxy", "KDCProxyName",
    "EnableRdsAadAuth", "RedirectWebAuthn", "RedirectTextProcessing", "allowed security protocols", "GatewayBrokeringtype",
};

struct Setting {
    std::string name;  // lower case
    std::string line;  // as in the file, without the line end
};

// The settings of the file, one per line "NAME:TYPE:VALUE".
std::vector<Setting> Settings(const std::string& content) {
    std::vector<Setting> settings;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) settings.push_back({AsciiLowerCase(line.substr(0, colon)), line});
        start = end + 1;
    }
    return settings;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
        parts.push_back(text.substr(start, comma - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

std::string SignscopeOf(const std::string& content) {
    const std::vector<Setting> settings = Settings(content);
    std::string signscope;
    for (const char* secure : kSecureSettings) {
        const std::string name = AsciiLowerCase(secure);
        for (const Setting& setting : settings) {
            if (setting.name != name) continue;
            if (!signscope.empty()) signscope += ',';
            signscope += secure;
            break;
        }
    }
    return signscope;
}

std::string UncoveredSecureSetting(const std::string& content, const std::string& signscope) {
    const std::vector<std::string> named = SplitAtCommas(signscope);
    for (const std::string& held : SplitAtCommas(SignscopeOf(content))) {
        bool covered = false;
        for (const std::string& name : named) covered = covered || name == held;
        if (!covered && !held.empty()) return held;
    }
    return std::string();
}

bool SignedText(const std::string& content, const std::string& signscope, std::string& text, std::string& problem) {
    const std::vector<Setting> settings = Settings(content);
    std::string plain;
    for (const std::string& named : SplitAtCommas(signscope)) {
        const Setting* found = nullptr;
        for (const Setting& setting : settings) {
            if (setting.name != AsciiLowerCase(named)) continue;
            if (found) {
                problem = "the setting \"" + named + "\" stands in the file twice";
                return false;
            }
            found = &setting;
        }
        if (!found) {
            problem = "the file lacks the signed setting \"" + named + "\"";
            return false;
        }
        // The key in lower case, the type and value as written.
        plain += found->name + found->line.substr(found->name.size()) + "\r\n";
    }
    plain += "signscope:s:" + signscope + "\r\n";
    text.clear();
    for (const char c : plain) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            problem = "a signed value holds a character outside ASCII";
            return false;
        }
        text += c;
        text += '\0';
    }
    text += std::string(2, '\0');  // the closing NUL, one UTF-16 unit
    return true;
}

bool SettingValue(const std::string& content, const std::string& name, std::string& value) {
    const std::string wanted = AsciiLowerCase(name);
    for (const Setting& setting : Settings(content)) {
        if (setting.name != wanted) continue;
        const std::size_t typeEnd = setting.line.find(':', setting.name.size() + 1);
        value = typeEnd == std::string::npos ? std::string() : setting.line.substr(typeEnd + 1);
        return true;
    }
    return false;
}
