// Compiled with the execution character set Windows-1251: the Russian texts below are stored as
// single-byte Windows-1251 strings, as the narrow-character message box expects them.
#include "launch_sequence.h"

#include "build_settings.h"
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
const char kDamagedText[] = "Файл повреждён. Скачайте файл заново.";

// The servers come from the build record the program carries, which the provider's tools read
// too: the server they report for a copy is the one it dials.
std::string BuildRecord;

bool IsAccepted(const ConnectionSettings& settings) {
    // A key that matched no row leaves the display name empty.
    return !settings.profileKey.empty() && !settings.userName.empty() &&
           !settings.password.empty() && !settings.displayName.empty();
}

std::string CredentialHint(const ConnectionSettings& settings) {
    return "Для подключения используйте имя пользователя - " + settings.userName + " и пароль " +
           settings.password;
}

// The client is started from the system folder by full path: a search by bare name would look
// in the launcher's own folder (Downloads, as a rule) and the current folder first. Its one
// parameter is the connection file's path in double quotes.
void RunClientAndWait(const FilePath& connectionFile) {
    const std::string systemFolder = SystemFolder();
    if (systemFolder.empty()) return;  // as if the client could not be started
    RunHiddenAndWait(systemFolder + "\\mstsc.exe", "\"" + connectionFile.text + "\"", connectionFile.encoding);
}

// The entry the client reads for the server: the one "cmdkey /generic:termsrv/HOST" would make,
// written through the credential API so that the password stands on no process's command line.
// The server's earlier entries go first, as "cmdkey /delete" meant: the generic one (so that a
// refused store leaves none with an old password) and the client's own "Remember me" entry of
// domain type, which the client would prefer to ours.
void RegisterCredential(const ConnectionSettings& settings) {
    const std::string target = "termsrv/" + settings.host;
    DeleteCredential(target, CredentialType::Generic);
    DeleteCredential(target, CredentialType::DomainPassword);
    StoreGenericCredential(target, settings.userName, settings.password);
}

int FailWithIoError(unsigned errorCode) {
    ShowErrorBox(kErrorCaption, IoErrorText(errorCode));
    return 1;
}

// Writes the optional project-planning connection file; returns 0 or the error code.
unsigned WriteProjectShortcut(const ProductProfile& shortcut) {
    Settings.displayName = shortcut.displayName;
    Settings.profileKey = shortcut.alias;
    Settings.host = RecordedServer(BuildRecord, shortcut.endpoint);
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
    const ProductProfile* row = ResolveProfile(Settings);
    if (!IsAccepted(Settings)) {
        ShowInformationBox(kCaption, kRejectionText);
        return 0;
    }
    // A copy whose record is missing or damaged dials nothing, stores nothing and writes nothing.
    BuildRecord = OwnBuildRecord();
    if (!RecordNamesEveryServer(BuildRecord)) {
        ShowErrorBox(kCaption, kDamagedText);
        return 1;
    }
    Settings.host = RecordedServer(BuildRecord, row->endpoint);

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
    RunClientAndWait(connectionFile);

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
