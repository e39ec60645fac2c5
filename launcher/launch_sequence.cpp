// Compiled with the execution character set Windows-1251: the Russian texts below are stored as
// single-byte Windows-1251 strings, as the narrow-character message box expects them.
#include "launch_sequence.h"

#include "build_settings.h"
#include "command_line.h"
#include "connection_file/connection_file.h"
#include "launch_name.h"
#include "platform.h"
#include "product_profiles.h"

ConnectionSettings Settings;
bool SkipCredentialStore = false;
bool AddProjectShortcutKz = VORKA_ADD_PROJECT_SHORTCUT_KZ;
bool AddProjectShortcutUa = VORKA_ADD_PROJECT_SHORTCUT_UA;

namespace {

const char kCaption[] = "Удаленное подключение";
// Line feed before carriage return, as the box has always shown it.
const char kRejectionText[] = "Пожалуйста не переименовывайте файл!\n\rСкачайте файл заново.";
const char kErrorCaption[] = "Application Error";

bool IsAccepted(const ConnectionSettings& settings) {
    // A key that matched no row leaves the display name empty.
    return !settings.profileKey.empty() && !settings.userName.empty() &&
           !settings.password.empty() && !settings.displayName.empty();
}

std::string CredentialHint(const ConnectionSettings& settings) {
    return "Для подключения используйте имя пользователя - " + settings.userName + " и пароль " +
           settings.password;
}

// Tools are started from the system folder by full path: a search by bare name would look in
// the launcher's own folder (Downloads, as a rule) and the current folder first.
void RunSystemTool(const char* fileName, const std::string& parameters,
                   TextEncoding parametersEncoding = TextEncoding::Ansi) {
    const std::string systemFolder = SystemFolder();
    if (systemFolder.empty()) return;  // as if the tool could not be started
    RunHiddenAndWait(systemFolder + "\\" + fileName, parameters, parametersEncoding);
}

void RegisterCredential(const ConnectionSettings& settings) {
    RunSystemTool("cmdkey.exe", " /delete:termsrv/" + settings.host);
    RunSystemTool("cmdkey.exe", " /generic:termsrv/" + settings.host +
                                    " /user:" + QuoteArgument(settings.userName, IsAnsiLeadByte) +
                                    " /pass:" + QuoteArgument(settings.password, IsAnsiLeadByte));
}

int FailWithIoError(unsigned errorCode) {
    ShowErrorBox(kErrorCaption, IoErrorText(errorCode));
    return 1;
}

// Writes the optional project-planning connection file; returns 0 or the error code.
unsigned WriteProjectShortcut(const ProductProfile& shortcut) {
    Settings.displayName = shortcut.displayName;
    Settings.profileKey = shortcut.alias;
    Settings.host = HostOf(shortcut.endpoint);
    Settings.port = shortcut.port;
    FilePath path;
    return WriteConnectionFile(Settings, path);
}

}  // namespace

int RunLaunch() {
    const unsigned long majorVersion = OsMajorVersion();
    Settings = ConnectionSettings();
    SkipCredentialStore = false;

    ParseLaunchName(Settings);
    ResolveProfile(Settings);
    if (!IsAccepted(Settings)) {
        ShowInformationBox(kCaption, kRejectionText);
        return 0;
    }

    // Before Vista the client cannot use a stored credential: the user types it in instead.
    if (majorVersion < 6) {
        SkipCredentialStore = true;
        ShowInformationBox(kCaption, CredentialHint(Settings));
    }
    if (!SkipCredentialStore) RegisterCredential(Settings);

    FilePath connectionFile;
    if (const unsigned error = WriteConnectionFile(Settings, connectionFile)) {
        return FailWithIoError(error);
    }
    RunSystemTool("mstsc.exe", "\"" + connectionFile.text + "\"", connectionFile.encoding);

    if (AddProjectShortcutKz) {
        if (const unsigned error = WriteProjectShortcut(ProjectShortcutKz)) {
            return FailWithIoError(error);
        }
    }
    if (AddProjectShortcutUa) {
        if (const unsigned error = WriteProjectShortcut(ProjectShortcutUa)) {
            return FailWithIoError(error);
        }
    }
    return 0;
}
