// A PKCS#11 module in front of the token's own, through which the signers log in to a token:
// osslsigncode (scripts/sign.sh) and vorka-rdp-sign load it in place of the token's module, which
// it loads from VORKA_LOGIN_GUARD_MODULE and passes every call to, but for C_Login. There, before
// the token sees a PIN, the PIN is checked against those this token refused before (the file
// VORKA_REFUSED_LOGINS, signing/refused_logins.h) and not given to the token when it is one of them,
// nor to a token that says it is locked; a PIN the token refuses (CKR_PIN_INCORRECT) is added. What
// became of the login goes into the file VORKA_LOGIN_RESULT, so that the signer names the cause
// from the token's own answer, not from any text: a line with one word, CKR_OK, CKR_PIN_INCORRECT,
// CKR_PIN_LOCKED, refused-before or another PKCS#11 value (0x...), and a line with the token's label.
#include "refused_logins.h"

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

CK_FUNCTION_LIST_PTR token = nullptr;
CK_FUNCTION_LIST guarded;
// Once the token has answered a login of this process, that answer stays the result: should the
// engine try the refused PIN again, the guard's refusal of it does not hide the token's own.
bool tokenAnswered = false;

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A field of CK_TOKEN_INFO, padded with spaces to its size.
std::string Unpadded(const unsigned char* text, std::size_t size) {
    std::string value(reinterpret_cast<const char*>(text), size);
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

void WriteResult(const std::string& result, const std::string& label = std::string()) {
    const char* path = Setting("VORKA_LOGIN_RESULT");
    if (!path) return;
    if (FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%s\n%s\n", result.c_str(), label.c_str());
        std::fclose(out);
    }
}

std::string ResultName(CK_RV value) {
    if (value == CKR_OK) return "CKR_OK";
    if (value == CKR_PIN_INCORRECT) return "CKR_PIN_INCORRECT";
    if (value == CKR_PIN_LOCKED) return "CKR_PIN_LOCKED";
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

CK_RV GuardedLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    CK_SESSION_INFO session_info;
    CK_TOKEN_INFO info;
    CK_RV value = token->C_GetSessionInfo(session, &session_info);
    if (value == CKR_OK) value = token->C_GetTokenInfo(session_info.slotID, &info);
    // A token that cannot be told apart from the others is not given the PIN.
    if (value != CKR_OK) {
        WriteResult(ResultName(value));
        return value;
    }
    const std::string label = Unpadded(info.label, sizeof info.label);
    if (info.flags & CKF_USER_PIN_LOCKED) {
        WriteResult("CKR_PIN_LOCKED", label);
        return CKR_PIN_LOCKED;
    }
    const std::string login =
        TokenLogin(Setting("VORKA_LOGIN_GUARD_MODULE"), Unpadded(info.serialNumber, sizeof info.serialNumber), label);
    const std::string secret = pin ? std::string(reinterpret_cast<const char*>(pin), length) : std::string();
    const char* refused = Setting("VORKA_REFUSED_LOGINS");
    if (refused && WasRefused(refused, login, secret)) {
        if (!tokenAnswered) WriteResult("refused-before", label);
        return CKR_PIN_INCORRECT;
    }
    value = token->C_Login(session, user, pin, length);
    tokenAnswered = true;
    if (value == CKR_PIN_INCORRECT && refused) NoteRefused(refused, login, secret);
    WriteResult(ResultName(value), label);
    return value;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (!list) return CKR_ARGUMENTS_BAD;
    if (!token) {
        const char* module = Setting("VORKA_LOGIN_GUARD_MODULE");
        void* library = module ? dlopen(module, RTLD_NOW | RTLD_LOCAL) : nullptr;
        const CK_C_GetFunctionList get =
            library ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList")) : nullptr;
        CK_FUNCTION_LIST_PTR functions = nullptr;
        if (!get || get(&functions) != CKR_OK || !functions) {
            if (library) dlclose(library);
            return CKR_GENERAL_ERROR;
        }
        token = functions;
        guarded = *token;
        guarded.C_Login = GuardedLogin;
        guarded.C_GetFunctionList = C_GetFunctionList;
    }
    *list = &guarded;
    return CKR_OK;
}
