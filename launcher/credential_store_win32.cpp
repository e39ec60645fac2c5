// Windows implementation of the credential store functions declared in platform.h.
#include "platform.h"

#include "common/wide_text_win32.h"

#include <windows.h>
#include <wincred.h>

void DeleteCredential(const std::string& target, CredentialType type) {
    const WideText wideTarget = WideFromMultiByte(CP_ACP, target);
    CredDeleteW(wideTarget.data(), type == CredentialType::Generic ? CRED_TYPE_GENERIC : CRED_TYPE_DOMAIN_PASSWORD, 0);
}

void StoreGenericCredential(const std::string& target, const std::string& userName, const std::string& password) {
    WideText wideTarget = WideFromMultiByte(CP_ACP, target);
    WideText wideUserName = WideFromMultiByte(CP_ACP, userName);
    WideText widePassword = WideFromMultiByte(CP_ACP, password);
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = wideTarget.data();
    credential.UserName = wideUserName.data();
    credential.CredentialBlob = reinterpret_cast<BYTE*>(widePassword.data());
    credential.CredentialBlobSize = static_cast<DWORD>((widePassword.size() - 1) * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    CredWriteW(&credential, 0);
    SecureZeroMemory(widePassword.data(), widePassword.size() * sizeof(wchar_t));
}
