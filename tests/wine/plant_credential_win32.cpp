// Stores a credential in the user's store, as "Remember me" in the Remote Desktop client or
// cmdkey does: plant_credential TARGET generic|domain USER PASSWORD. Exit code 0 when stored.
#include <windows.h>
#include <shellapi.h>
#include <wincred.h>

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == NULL || count != 5) return 2;
    CREDENTIALW credential = {};
    credential.TargetName = arguments[1];
    credential.Type = lstrcmpW(arguments[2], L"domain") == 0 ? CRED_TYPE_DOMAIN_PASSWORD : CRED_TYPE_GENERIC;
    credential.UserName = arguments[3];
    credential.CredentialBlob = reinterpret_cast<BYTE*>(arguments[4]);
    credential.CredentialBlobSize = static_cast<DWORD>(lstrlenW(arguments[4]) * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0) ? 0 : 1;
}
