// The least the launcher's work can cost, for the benchmark's limit: the server's earlier
// entries removed from the credential store and the credential stored, through the credential
// API, then the client started, as the launcher does, with nothing else around them.
#include <windows.h>
#include <shellapi.h>
#include <wincred.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t target[] = L"termsrv/limit";
    wchar_t user[] = L"bench";
    wchar_t password[] = L"bench";
    CredDeleteW(target, CRED_TYPE_GENERIC, 0);
    CredDeleteW(target, CRED_TYPE_DOMAIN_PASSWORD, 0);
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target;
    credential.UserName = user;
    credential.CredentialBlob = reinterpret_cast<BYTE*>(password);
    credential.CredentialBlobSize = sizeof password - sizeof(wchar_t);
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    CredWriteW(&credential, 0);

    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, MAX_PATH);
    const std::string client = std::string(folder) + "\\mstsc.exe";
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpFile = client.c_str();
    execute.lpParameters = "\"limit.rdp\"";
    execute.nShow = SW_HIDE;
    if (!ShellExecuteExA(&execute)) return 1;
    CloseHandle(execute.hProcess);
    return 0;
}
