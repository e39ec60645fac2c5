// The ENGINE interface is how OpenSSL 3 on Debian reaches a PKCS#11 token (libengine-pkcs11-openssl);
// it is deprecated in favour of providers, which Debian does not ship for PKCS#11 yet.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "connection_file_signing.h"

#include "connection_file/signed_settings.h"
#include "refused_logins.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ui.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// Loads a certificate with its RSA key, signs Remote Desktop connection files with them, and
// checks the signatures of such files and the signers named in Authenticode ones.
// LoadSigningIdentity fills this structure from PEM files or a PKCS#11 token, and the caller hands
// it back to FreeSigningIdentity. SignatureLines turns a file's settings into a detached CMS
// signature wrapped in a small header and base64, and Verify undoes the same steps in reverse, so
// the two must agree on the header, the grouping and the signed text. Failures travel as a
// sentence in a problem string, which names the setting at fault where there is one.
struct SigningIdentity {
    // The signer: the first certificate in the PEM file. The key must match it.
    X509* certificate = nullptr;
    // The rest of the PEM file's certificates, put into each signature so that a verifier can
    // build the chain. Owned here, like the certificate and the key.
    STACK_OF(X509)* intermediates = nullptr;
    EVP_PKEY* key = nullptr;
    // Set for a key on a token alone; it stays null for a key read from a file.
    ENGINE* engine = nullptr;
};

namespace {

// The extended key usages the Remote Desktop client accepts for a connection file's signer:
// server authentication, code signing, and Microsoft's "RDP signing".
const char* const kAcceptedUsages[] = {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.3", "1.3.6.1.4.1.311.54.1.1"};
// 60 days are 5,184,000 seconds. An end exactly that far away gives no warning yet, one second
// less does.
const long kWarnDays = 60;
const long kSecondsPerDay = 24 * 60 * 60;

// The first 12 bytes of the signature value: a version header, then the length of the DER.
const unsigned char kSignatureHeader[] = {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
// Characters of base64 in each group of the signature line; 64 characters carry 48 bytes.
const std::size_t kBase64Group = 64;

// Takes the oldest error in OpenSSL's queue, which is nearest to the cause, and drops the rest so
// that they do not turn up in a later, unrelated message. Returns "" when the queue is empty.
std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string();
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Gives the time in UTC to the minute, or "?" when it cannot be converted. ParseSummaryTime reads
// this same layout back, so the two must change together.
std::string TimeText(const ASN1_TIME* time) {
    std::tm parts = {};
    if (!ASN1_TIME_to_tm(time, &parts)) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// Prints the name into a memory BIO on one line. Leaving out ASTRFLGS_ESC_MSB keeps letters beyond
// ASCII readable instead of escaping their bytes.
std::string NameText(const X509_NAME* name) {
    BIO* out = BIO_new(BIO_s_mem());
    // Most specific part first, as Windows shows a certificate's subject: "CN=..., O=..., C=...".
    const unsigned long flags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC |
                                XN_FLAG_DN_REV | XN_FLAG_FN_SN;
    X509_NAME_print_ex(out, name, 0, flags);
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
    const long length = BIO_get_mem_data(out, &data);
    std::string text(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    BIO_free(out);
    return text;
}

// The digest of the certificate's DER encoding in upper-case hex without separators: 40 characters
// for SHA-1, 64 for SHA-256. The byte 0x3F becomes "3F". Returns "" when the digest fails.
std::string Thumbprint(const X509* certificate, const EVP_MD* digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(certificate, digest, bytes, &length)) return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0F];
    }
    return hex;
}

CertificateSummary Summarise(const X509* certificate) {
    CertificateSummary summary;
    summary.subject = NameText(X509_get_subject_name(certificate));
    summary.issuer = NameText(X509_get_issuer_name(certificate));
    summary.notAfterText = TimeText(X509_get0_notAfter(certificate));
    std::tm parts = {};
    // ASN1_TIME_to_tm yields UTC, hence timegm and not mktime, which would shift the time by the
    // machine's zone. When the conversion fails, notAfter keeps its initial value.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &parts)) summary.notAfter = timegm(&parts);
    summary.sha1 = Thumbprint(certificate, EVP_sha1());
    summary.sha256 = Thumbprint(certificate, EVP_sha256());
    return summary;
}

// Compares the certificate's extended key usages with the accepted ones as dotted numbers; one
// match is enough.
bool HasAcceptedUsage(X509* certificate) {
    EXTENDED_KEY_USAGE* usages =
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
    // A certificate without the extension is refused too, although X.509 in general reads its
    // absence as no restriction.
    if (!usages) return false;
    bool accepted = false;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
        char oid[80];
        // The last argument asks for the number even where OpenSSL knows a name for it; with
        // names, the comparison below would match nothing.
        OBJ_obj2txt(oid, sizeof oid, sk_ASN1_OBJECT_value(usages, i), 1);
        for (const char* usage : kAcceptedUsages) accepted = accepted || std::strcmp(oid, usage) == 0;
    }
    EXTENDED_KEY_USAGE_free(usages);
    return accepted;
}

// The callback through which OpenSSL asks for a PEM key's password. It returns the length, without
// a terminating zero.
int PasswordFromSetting(char* buffer, int size, int, void* password) {
    const std::string& text = *static_cast<const std::string*>(password);
    // A password that does not fit is refused with -1 rather than cut short, since a shortened one
    // would fail as if the user had given a wrong password.
    if (static_cast<int>(text.size()) >= size) return -1;
    std::memcpy(buffer, text.data(), text.size());
    return static_cast<int>(text.size());
}

// Reads the PEM certificates in file order: the first is the signer, later ones are intermediates.
// So the signer's own certificate must come first. What was read before a failure stays in the
// identity, and LoadSigningIdentity frees it.
bool LoadCertificates(const std::string& file, const SigningSettingNames& names, SigningIdentity& identity,
                      std::string& problem) {
    BIO* in = BIO_new_file(file.c_str(), "r");
    if (!in) {
        problem = names.certificate + ": cannot read " + file;
        return false;
    }
    identity.intermediates = sk_X509_new_null();
    while (X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        if (!identity.certificate) identity.certificate = certificate;
        else sk_X509_push(identity.intermediates, certificate);
    }
    ERR_clear_error();  // the end of the file reads as an error
    BIO_free(in);
    if (!identity.certificate) {
        problem = names.certificate + ": " + file + " holds no PEM certificate";
        return false;
    }
    return true;
}

// Refuses a certificate that the Remote Desktop client would not accept, before the key is
// touched: for a token this means that no login is spent on a certificate that cannot be used. An
// end that is near only adds a warning.
bool CheckCertificate(X509* certificate, const SigningSettingNames& names, std::string& problem,
                      std::vector<std::string>& warnings) {
    const std::string prefix = names.certificate + ": the certificate of " + NameText(X509_get_subject_name(certificate));
    // X509_cmp_current_time gives a negative number for a time in the past, a positive one for a
    // time ahead, and 0 when it cannot read the time. Both this test and the next count 0 as a
    // refusal, so an unreadable date does not pass.
    if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0) {
        problem = prefix + " is not valid before " + TimeText(X509_get0_notBefore(certificate));
        return false;
    }
    if (X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0) {
        problem = prefix + " expired on " + TimeText(X509_get0_notAfter(certificate));
        return false;
    }
    if (!HasAcceptedUsage(certificate)) {
        problem = prefix + " has no extended key usage that the Remote Desktop client accepts for connection "
                  "files (server authentication 1.3.6.1.5.5.7.3.1, code signing 1.3.6.1.5.5.7.3.3, or "
                  "1.3.6.1.4.1.311.54.1.1)";
        return false;
    }
    if (EVP_PKEY_get_base_id(X509_get0_pubkey(certificate)) != EVP_PKEY_RSA) {
        problem = prefix + " holds no RSA key; the Remote Desktop client checks RSA signatures only";
        return false;
    }
    std::tm parts = {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &parts)) {
        const std::string warning = CertificateEndWarning(NameText(X509_get_subject_name(certificate)), timegm(&parts),
                                                          std::time(nullptr));
        if (!warning.empty()) warnings.push_back(names.certificate + ": " + warning);
    }
    return true;
}

// The value of ATTRIBUTE ("token", "object") in a PKCS#11 URI, percent-decoded; "" when absent.
std::string UriAttribute(const std::string& uri, const std::string& attribute) {
    // Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole text is read as
    // attributes.
    const std::size_t path = uri.find(':') + 1;
    const std::size_t query = uri.find('?');
    std::string part;
    std::size_t at = path;
    // Walks the parts between semicolons and stops at the "?", where the query attributes begin.
    // For "pkcs11:token=A%20B;object=sign" and "token", the first part is "token=A%20B" and the
    // result is "A B". The first part with the name wins.
    while (at < uri.size() && at < query) {
        std::size_t end = uri.find(';', at);
        if (end == std::string::npos || end > query) end = std::min(query, uri.size());
        part = uri.substr(at, end - at);
        // The name must stand at the start of the part, with its "=", so that a longer name ending
        // in the same letters does not match.
        if (part.rfind(attribute + "=", 0) == 0) {
            std::string value;
            for (std::size_t i = attribute.size() + 1; i < part.size(); ++i) {
                // Only a "%" followed by two hex digits is decoded. Any other "%" is kept as it
                // stands, which also keeps std::stoi from throwing.
                if (part[i] == '%' && i + 2 < part.size() && std::isxdigit(static_cast<unsigned char>(part[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(part[i + 2]))) {
                    value += static_cast<char>(std::stoi(part.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += part[i];
                }
            }
            return value;
        }
        at = end + 1;
    }
    return std::string();
}

// A PKCS#11 return value as the standard's headers write it (0x00000005 is CKR_GENERAL_ERROR).
std::string Pkcs11Error(CK_RV value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// What the module says of the token labelled LABEL, read without logging in.
struct TokenState {
    // Can stay false while labels is filled: tokens are present, but none has the label asked for.
    bool found = false;
    // The flags of the token found. They stay 0 when none is, and TriesLeft then adds nothing.
    CK_FLAGS flags = 0;
    std::string labels;  // of every token present, for the message when none matches
};

// Loads the module as a PKCS#11 module and reads the state of the token LABEL ("" for the first
// one). False, with the problem named, when the module is missing or is no PKCS#11 module.
bool ReadTokenState(const std::string& module, const std::string& label, TokenState& state, std::string& problem) {
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        problem = access(module.c_str(), F_OK) != 0 ? "VORKA_SIGN_PKCS11_MODULE: " + module + " does not exist"
                                                    : "VORKA_SIGN_PKCS11_MODULE: " + module + " is not a library: " + dlerror();
        return false;
    }
    const CK_C_GetFunctionList getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR functions = nullptr;
    const CK_RV listed = getFunctionList ? getFunctionList(&functions) : CKR_OK;
    if (!getFunctionList || listed != CKR_OK || !functions) {
        problem = "VORKA_SIGN_PKCS11_MODULE: " + module +
                  (!getFunctionList ? " is not a PKCS#11 module (it has no C_GetFunctionList)"
                   : listed != CKR_OK ? " does not work: its C_GetFunctionList returned PKCS#11 error " + Pkcs11Error(listed)
                                      : " does not work: its C_GetFunctionList gave no function list");
        dlclose(library);
        return false;
    }
    // Allows the module to use the system's own locks, as it is loaded into a process that may
    // have other threads.
    CK_C_INITIALIZE_ARGS arguments = {};
    arguments.flags = CKF_OS_LOCKING_OK;
    const CK_RV initialized = functions->C_Initialize(&arguments);
    // An answer of "already initialized" is no failure: something else in this process started the
    // module, and it can be queried all the same.
    if (initialized != CKR_OK && initialized != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        problem = "VORKA_SIGN_PKCS11_MODULE: " + module + " does not start (PKCS#11 error " + Pkcs11Error(initialized) + ")";
        dlclose(library);
        return false;
    }
    CK_ULONG count = 0;
    std::vector<CK_SLOT_ID> slots;
    // Asked twice, as PKCS#11 intends: first for the number of slots that hold a token, then for
    // the slots themselves. The second call may report fewer, so the list is cut to the count it
    // gives.
    if (functions->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK && count > 0) {
        slots.resize(count);
        if (functions->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) count = 0;
        slots.resize(count);
    }
    for (const CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info;
        if (functions->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
        // The label is a field of fixed width, padded with blanks and not ended by a zero, so its
        // length is given and the blanks are cut off. For a label of blanks alone, npos + 1 is 0
        // and the whole name goes.
        std::string name(reinterpret_cast<const char*>(info.label), sizeof info.label);
        name.erase(name.find_last_not_of(' ') + 1);
        // A token not yet initialized holds no keys and is neither chosen nor listed.
        if (!(info.flags & CKF_TOKEN_INITIALIZED)) continue;
        state.labels += (state.labels.empty() ? "" : ", ") + ("\"" + name + "\"");
        // The first match is kept, so with two tokens of the same label the one in the earlier
        // slot counts.
        if (!state.found && (label.empty() || name == label)) {
            state.found = true;
            state.flags = info.flags;
        }
    }
    // Ends only what this call started: C_Finalize acts on the whole process and would cut off
    // another user of the module, such as a login in progress. It must come before dlclose, while
    // the module's code is still loaded.
    if (initialized == CKR_OK) functions->C_Finalize(nullptr);
    dlclose(library);
    return true;
}

// How many tries the token says are left before it locks, as a clause of a sentence.
std::string TriesLeft(CK_FLAGS flags) {
    // Tested from the gravest state down, so that the most urgent one is told when several flags
    // are set.
    if (flags & CKF_USER_PIN_LOCKED) return "; the token is now locked";
    if (flags & CKF_USER_PIN_FINAL_TRY) return "; the token says one try is left before it locks";
    if (flags & CKF_USER_PIN_COUNT_LOW) return "; the token says few tries are left before it locks";
    return "";
}

// Runs LOAD with standard error going nowhere: the token's library prints its own lines ("Login
// failed") beside the one message that names the cause.
EVP_PKEY* Quietly(ENGINE* engine, const std::string& uri) {
    // Flushed on both sides of the switch: what was buffered before still reaches the real
    // standard error, and what the library buffers meanwhile goes to /dev/null and does not appear
    // after the restore. The descriptor belongs to the whole process, so other threads are
    // silenced as well.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    // No user interface: a refused PIN must fail here, not wait for someone at a terminal.
    EVP_PKEY* key = ENGINE_load_private_key(engine, uri.c_str(), const_cast<UI_METHOD*>(UI_null()), nullptr);
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (nowhere >= 0) close(nowhere);
    return key;
}

// Used both when the token is found locked beforehand and when the login itself reports it, so
// that both cases give the same instructions.
std::string LockedToken(const SigningSettingNames& names, const std::string& token, const std::string& module) {
    return names.key + ": " + token + " is locked: its PIN was refused too often. Its security officer unlocks it by " +
           "setting its PIN anew (pkcs11-tool --module " + module + " --login --login-type so --init-pin), or the " +
           "token maker's tool does";
}

// What became of the login the engine made through the login guard (signing/login_guard.cpp): the
// word it wrote into the file RESULT, "" when no login was made.
std::string LoginResult(const std::string& result) {
    // The word stays empty when the file is empty or cannot be opened.
    std::string word;
    std::ifstream(result) >> word;
    return word;
}

// The key on the token. Everything that can be known without logging in is checked first (the
// module, the token, a locked token, a missing PIN), so that the one login the engine makes is
// made only with a PIN to try. The engine logs in through the login guard (VORKA_LOGIN_GUARD),
// which tries no PIN this token refused before and notes the one it refuses.
bool LoadTokenKey(const std::string& uri, const std::string& module, const std::string& pin,
                  const SigningSettingNames& names, SigningIdentity& identity, std::string& problem) {
    if (module.empty()) {
        problem = "VORKA_SIGN_PKCS11_MODULE must name the token's PKCS#11 module for a pkcs11: key";
        return false;
    }
    // Both come from the key's URI. An empty token label accepts the first initialized token, and
    // the object label serves only for the message when no key is found.
    const std::string label = UriAttribute(uri, "token");
    const std::string object = UriAttribute(uri, "object");
    const std::string token = label.empty() ? "the token" : "the token \"" + label + "\"";
    TokenState state;
    if (!ReadTokenState(module, label, state, problem)) return false;
    if (!state.found) {
        problem = names.key + ": no token " + (label.empty() ? std::string() : "labelled \"" + label + "\" ") +
                  "is present in " + module + (state.labels.empty() ? " (it sees none)" : " (it sees " + state.labels + ")");
        return false;
    }
    if (state.flags & CKF_USER_PIN_LOCKED) {
        problem = LockedToken(names, token, module);
        return false;
    }
    // An empty PIN is an error only where the token asks for a login; a token that does not is
    // used without one.
    if (pin.empty() && (state.flags & CKF_LOGIN_REQUIRED)) {
        problem = names.password + ": " + token + " needs its PIN, and the variable is empty or not set";
        return false;
    }
    ENGINE* engine = ENGINE_by_id("pkcs11");
    if (!engine) {
        problem = names.key + ": OpenSSL's pkcs11 engine is missing (Debian package libengine-pkcs11-openssl)";
        return false;
    }
    identity.engine = engine;
    const char* guard = std::getenv("VORKA_LOGIN_GUARD");
    const char* folder = std::getenv("TMPDIR");
    std::string result = std::string(folder && *folder ? folder : "/tmp") + "/vorka-login-result.XXXXXX";
    // mkstemp replaces the X's in place, so from here on result holds the real name. The file is
    // created empty, which LoginResult reads as no login made.
    const int resultFile = mkstemp(&result[0]);
    if (!guard || resultFile < 0) {
        problem = names.key + ": " + (guard ? "no file can be made for the login's result in " + result.substr(0, result.rfind('/'))
                                            : std::string("VORKA_LOGIN_GUARD names no login guard"));
        return false;
    }
    // Only the name is needed: the guard writes to the file by its path.
    close(resultFile);
    // The engine is given the guard as its module, so the environment is the way the guard learns
    // the real module and where to write its result. Both must be set before the engine is
    // initialised.
    setenv("VORKA_LOGIN_GUARD_MODULE", module.c_str(), 1);
    setenv("VORKA_LOGIN_RESULT", result.c_str(), 1);
    if (!ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", guard, 0) || !ENGINE_init(engine)) {
        unlink(result.c_str());
        problem = "VORKA_SIGN_PKCS11_MODULE: cannot load " + module + " (" + OpenSslError() + ")";
        return false;
    }
    // The PIN is handed over before the key is loaded, since loading the key is what triggers the
    // login. An empty PIN is not passed at all.
    if (!pin.empty() && !ENGINE_ctrl_cmd_string(engine, "PIN", pin.c_str(), 0)) {
        unlink(result.c_str());
        problem = names.password + ": the engine took no PIN";
        return false;
    }
    identity.key = Quietly(engine, uri);
    // Read before the file is removed, and before the outcome is judged: the engine reports merely
    // that it has no key, while this word tells a refused login from a missing key.
    const std::string login = LoginResult(result);
    unlink(result.c_str());
    if (!identity.key) {
        ERR_clear_error();
        if (login == "CKR_PIN_INCORRECT") {
            TokenState after;
            std::string ignored;
            // The flags read before the login are out of date once a PIN was refused, so the token
            // is asked again. If that fails, the flags stay 0 and the message simply says nothing
            // about tries.
            ReadTokenState(module, label, after, ignored);
            problem = names.password + ": " + token + " refused the PIN" + TriesLeft(after.flags);
        } else if (login == "refused-before") {
            problem = names.password + ": " + token + " refused this PIN before, for this key or another on it: it is " +
                      "not tried again, so that the token does not lock. Export the right PIN (once the token's PIN " +
                      "is set anew to this one, remove " + std::getenv("VORKA_REFUSED_LOGINS") + ")";
        } else if (login == "CKR_PIN_LOCKED") {
            problem = LockedToken(names, token, module);
        } else if (!login.empty() && login != "CKR_OK") {
            problem = names.password + ": " + token + " refused the login (PKCS#11 error " + login + ")";
        } else {
            // Reached when no login was made or it succeeded, so the PIN is not to blame and the
            // key itself is what was not found.
            problem = names.key + ": " + token + " holds no private key" +
                      (object.empty() ? std::string() : " labelled \"" + object + "\"");
        }
        return false;
    }
    return true;
}

// The key in a PEM file. A password that did not open it is remembered for that file, as a
// token's refused PIN is for the token, and not tried again (the file VORKA_REFUSED_LOGINS, when set).
bool LoadFileKey(const std::string& file, const std::string& password, const SigningSettingNames& names,
                 SigningIdentity& identity, std::string& problem) {
    // Names the record of refused passwords. When it is unset or empty, passwords are neither
    // looked up nor noted.
    const char* refused = std::getenv("VORKA_REFUSED_LOGINS");
    char* absolute = realpath(file.c_str(), nullptr);
    // The file's absolute path identifies it, so that a relative path or a link leads to the same
    // record. If it cannot be resolved, the path is used as given, and opening the file below
    // reports the trouble.
    const std::string login = KeyFileLogin(absolute ? absolute : file);
    std::free(absolute);
    // Says whether the record is to be used, not that this password is in it. An empty password is
    // left out, as it means that none was given.
    const bool remembered = refused && *refused && !password.empty();
    if (remembered && WasRefused(refused, login, password)) {
        problem = names.password + ": the password did not open the key " + file + " before: it is not tried again. " +
                  "Export the right one (once the key's password is set anew to this one, remove " + refused + ")";
        return false;
    }
    BIO* in = BIO_new_file(file.c_str(), "r");
    if (!in) {
        problem = names.key + ": cannot read " + file;
        return false;
    }
    // With this callback OpenSSL does not fall back to prompting at the terminal, which would hang
    // an unattended run.
    identity.key = PEM_read_bio_PrivateKey(in, nullptr, PasswordFromSetting, const_cast<std::string*>(&password));
    BIO_free(in);
    if (!identity.key) {
        ERR_clear_error();
        // The key did not load, so the file is read again as plain text to find the reason.
        // "ENCRYPTED" appears in both PEM forms of a protected key: in the BEGIN line of PKCS#8
        // and in the Proc-Type header of the older form.
        std::string text;
        BIO* again = BIO_new_file(file.c_str(), "r");
        char chunk[4096];
        for (int read; again && (read = BIO_read(again, chunk, sizeof chunk)) > 0;) text.append(chunk, read);
        BIO_free(again);
        if (text.find("ENCRYPTED") == std::string::npos) {
            problem = names.key + ": " + file + " holds no PEM private key";
        } else if (password.empty()) {
            problem = names.password + ": the key " + file + " needs its password, and the variable is empty or not set";
        } else {
            problem = names.password + ": the password does not open the key " + file;
            // Noted only for an encrypted key and a password that was given, so a damaged or
            // missing key does not put a good password on the record.
            if (remembered) NoteRefused(refused, login, password);
        }
        return false;
    }
    return true;
}

std::string Base64(const std::string& bytes) {
    // Four characters for every three bytes begun, and one more for the zero that EVP_EncodeBlock
    // writes at the end. Five bytes need 4 * 2 + 1 = 9, and the resize below leaves 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

// Reads base64 after dropping the blanks that SignatureLines puts between its groups. Returns
// false for empty text, for a length that is no multiple of four and for characters outside the
// alphabet.
bool FromBase64(const std::string& text, std::string& bytes) {
    std::string compact;
    for (const char c : text) {
        if (c != ' ') compact += c;
    }
    if (compact.empty() || compact.size() % 4 != 0) return false;
    bytes.assign(compact.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                       reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
    if (length < 0) return false;
    // EVP_DecodeBlock counts the padding as bytes.
    std::size_t padding = 0;
    while (padding < 2 && compact[compact.size() - 1 - padding] == '=') ++padding;
    // "TWE=" is decoded to three bytes; one "=" takes off the last, which leaves the two bytes
    // "Ma". Without this, the length check in Verify would fail for padded signatures.
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return true;
}

// Lowest byte first: 300 is 0x012C and gives 2C 01 00 00. Only the lower 32 bits of the value are
// kept.
std::string LittleEndian32(std::size_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Returns "" when the encoding fails, which SignatureLines takes as a failed signing. The
// structure stays the caller's.
std::string Der(CMS_ContentInfo* cms) {
    BIO* out = BIO_new(BIO_s_mem());
    std::string der;
    if (i2d_CMS_bio(out, cms)) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        der.assign(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    BIO_free(out);
    return der;
}

}  // namespace

// Returns an identity that the caller must free, or null with the problem set. The steps run in
// order and stop at the first failure, with the key last, as loading it may cost a try at a PIN or
// password.
SigningIdentity* LoadSigningIdentity(const std::string& certificateFile, const std::string& key,
                                     const std::string& pkcs11Module, const std::string& password,
                                     std::string& problem, std::vector<std::string>& warnings,
                                     const SigningSettingNames& names) {
    SigningIdentity* identity = new SigningIdentity;
    // The prefix alone decides where the key is; any other text is taken as the path of a PEM
    // file.
    const bool onToken = key.rfind("pkcs11:", 0) == 0;
    const bool loaded =
        LoadCertificates(certificateFile, names, *identity, problem) &&
        CheckCertificate(identity->certificate, names, problem, warnings) &&
        (onToken ? LoadTokenKey(key, pkcs11Module, password, names, *identity, problem)
                 : LoadFileKey(key, password, names, *identity, problem));
    // Compares the certificate's public key with the loaded one. A mismatched pair would otherwise
    // produce signatures that no one can verify with the certificate they carry.
    if (loaded && !X509_check_private_key(identity->certificate, identity->key)) {
        ERR_clear_error();
        problem = names.key + ": the key does not belong to the certificate in " + names.certificate;
    }
    // The text, not the flag, decides success, so the caller must pass in an empty problem: an old
    // message left there would discard an identity that loaded well.
    if (!problem.empty()) {
        FreeSigningIdentity(identity);
        return nullptr;
    }
    return identity;
}

// Accepts null and an identity filled only in part, as LoadSigningIdentity passes after a failure.
// The key is released before the engine that it may depend on.
void FreeSigningIdentity(SigningIdentity* identity) {
    if (!identity) return;
    EVP_PKEY_free(identity->key);
    X509_free(identity->certificate);
    sk_X509_pop_free(identity->intermediates, X509_free);
    if (identity->engine) {
        ENGINE_finish(identity->engine);
        ENGINE_free(identity->engine);
    }
    delete identity;
}

// Returns "" while at least 60 days remain. The present time is a parameter, so the result depends
// on the arguments alone.
std::string CertificateEndWarning(const std::string& subject, std::time_t notAfter, std::time_t now) {
    const long seconds = static_cast<long>(notAfter - now);
    if (seconds >= kWarnDays * kSecondsPerDay) return std::string();
    char date[32];
    std::tm parts = {};
    gmtime_r(&notAfter, &parts);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &parts);
    const std::string copies = ": every copy issued carries its signature, so copies must be reissued with a new certificate";
    if (seconds <= 0) {
        // Whole days, rounded down: 36 hours after the end reads "1 day ago", and the first 24
        // hours read "0 days ago".
        const long ago = -seconds / kSecondsPerDay;
        return "the certificate of " + subject + " expired on " + date + ", " + std::to_string(ago) +
               (ago == 1 ? " day" : " days") + " ago" + copies;
    }
    // Rounded up, so that a certificate still valid is not said to end in 0 days: one second left
    // gives (1 + 86399) / 86400 = 1 day, and 25 hours give 2.
    const long left = (seconds + kSecondsPerDay - 1) / kSecondsPerDay;
    return "the certificate of " + subject + " expires on " + date + ", in " + std::to_string(left) +
           (left == 1 ? " day" : " days") + copies + " before then";
}

// Reads the layout that TimeText writes; what follows the minutes is ignored. Returns 0 for text
// that does not fit, such as TimeText's "?". The seconds are lost, so the result can lie up to 59
// seconds before the certificate's exact end.
std::time_t ParseSummaryTime(const std::string& text) {
    std::tm parts = {};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                    &parts.tm_min) != 5) {
        return 0;
    }
    // std::tm counts years from 1900 and months from 0, so "2031-05" becomes 131 and 4.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timegm(&parts);
}

CertificateSummary SummaryOf(const SigningIdentity& identity) {
    return Summarise(identity.certificate);
}

// Signs the content together with an "alternate full address" line for the host, and returns the
// lines to add to it. They fit this content only: a later change to a signed setting makes the
// signature fail. LINES is left alone on failure.
bool SignatureLines(const SigningIdentity& identity, const std::string& content, const std::string& host,
                    std::string& lines, std::string& problem) {
    // The client connects to "alternate full address" when the file has one: signing it too
    // keeps an added line from sending the customer elsewhere.
    const std::string alternate = "alternate full address:s:" + host + "\r\n";
    // Computed with the added line in place, so that the scope can name it and the signature can
    // cover it.
    const std::string signscope = SignscopeOf(content + alternate);
    std::string text;
    if (!SignedText(content + alternate, signscope, text, problem)) return false;

    // Detached, as the settings already stand in the file; binary, so that OpenSSL does not
    // translate line ends in the signed text; without signed attributes, so that the signature is
    // made over the text's digest directly. Partial lets the signer be added before CMS_final
    // completes the structure.
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_NOATTR | CMS_PARTIAL;
    BIO* data = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    // Made without a signer at first: adding it separately is what allows SHA-256 to be named
    // instead of left to OpenSSL's default.
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, identity.intermediates, data, flags);
    const bool signedOk = cms && CMS_add1_signer(cms, identity.certificate, identity.key, EVP_sha256(), flags) &&
                          CMS_final(cms, data, nullptr, flags);
    const std::string der = signedOk ? Der(cms) : std::string();
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    if (der.empty()) {
        problem = "signing failed: " + OpenSslError();
        return false;
    }

    // The eight header bytes, the DER's length in four, then the DER. Verify checks all three
    // parts.
    const std::string value = Base64(std::string(reinterpret_cast<const char*>(kSignatureHeader), sizeof kSignatureHeader) +
                                     LittleEndian32(der.size()) + der);
    std::string grouped;
    // Two blanks stand between groups and none at the ends: 132 characters become groups of 64, 64
    // and 4. FromBase64 removes the blanks again.
    for (std::size_t at = 0; at < value.size(); at += kBase64Group) {
        if (at) grouped += "  ";
        grouped += value.substr(at, kBase64Group);
    }
    lines = alternate + "signscope:s:" + signscope + "\r\n" + "signature:s:" + grouped + "\r\n";
    return true;
}

namespace {

// The file's signature checked; its signer's chain judged against TRUST when JUDGE_CHAIN.
FileVerification Verify(const std::string& bytes, const std::string& trust, bool judgeChain) {
    FileVerification result;
    std::string value;
    // A file without a signature is not an error: the result goes back without a problem text, and
    // the caller tells the case by isSigned.
    if (!SettingValue(bytes, "signature", value)) return result;
    result.isSigned = true;
    if (!SettingValue(bytes, "signscope", result.signscope)) {
        result.problem = "the file has a signature but no signscope";
        return result;
    }
    // Checked before any cryptography: a signature can match its own scope perfectly while a
    // secure setting added later lies outside it.
    const std::string uncovered = UncoveredSecureSetting(bytes, result.signscope);
    if (!uncovered.empty()) {
        result.problem = "the file holds the secure setting \"" + uncovered + "\", which its signature does not cover";
        return result;
    }
    if (!SignedText(bytes, result.signscope, result.signedText, result.problem)) return result;

    std::string blob;
    const std::size_t headerSize = sizeof kSignatureHeader + 4;
    // The length field must equal exactly what follows the 12 bytes, so a cut-off signature or one
    // with extra bytes is refused. The size is tested first, which keeps the subtraction from
    // wrapping below zero.
    if (!FromBase64(value, blob) || blob.size() < headerSize ||
        std::memcmp(blob.data(), kSignatureHeader, sizeof kSignatureHeader) != 0 ||
        blob.substr(sizeof kSignatureHeader, 4) != LittleEndian32(blob.size() - headerSize)) {
        result.problem = "the signature is not in the connection file's format";
        return result;
    }
    result.signatureDer = blob.substr(headerSize);

    BIO* der = BIO_new_mem_buf(result.signatureDer.data(), static_cast<int>(result.signatureDer.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(der, nullptr);
    BIO_free(der);
    if (!cms) {
        result.problem = "the signature is no CMS SignedData";
        return result;
    }
    BIO* text = BIO_new_mem_buf(result.signedText.data(), static_cast<int>(result.signedText.size()));
    // Checks the signature over the settings alone. The signer's certificate is deliberately not
    // judged here, so that a changed file and an untrusted signer can be told apart.
    result.signatureValid = CMS_verify(cms, nullptr, nullptr, text, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    BIO_free(text);
    if (!result.signatureValid) result.problem = "the signature does not match the file's signed settings";

    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    // The signer is summarised, and its chain judged, only when there is exactly one; otherwise
    // both are left unset.
    X509* signer = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    if (signer) result.signer = Summarise(signer);
    if (signer && judgeChain) {
        X509_STORE* store = X509_STORE_new();
        const bool loaded = trust.empty() ? X509_STORE_set_default_paths(store) : X509_STORE_load_file(store, trust.c_str());
        // Certificates from the signature serve as possible links between the signer and a root;
        // being carried in the file does not make them trusted.
        STACK_OF(X509)* carried = CMS_get1_certs(cms);
        X509_STORE_CTX* chain = X509_STORE_CTX_new();
        if (loaded && X509_STORE_CTX_init(chain, store, signer, carried)) {
            result.chainTrusted = X509_verify_cert(chain) == 1;
            // The chain is judged even if the signature failed, but the earlier problem stays the
            // one reported.
            if (!result.chainTrusted && result.problem.empty()) {
                result.problem = std::string("the signer's certificate is not trusted here: ") +
                                 X509_verify_cert_error_string(X509_STORE_CTX_get_error(chain));
            }
        } else if (result.problem.empty()) {
            result.problem = "cannot read the trusted certificates " + trust;
        }
        X509_STORE_CTX_free(chain);
        sk_X509_pop_free(carried, X509_free);
        X509_STORE_free(store);
    }
    // Frees the list only, since its certificates belong to the CMS structure. It therefore has to
    // go before that is freed, and the summary above was copied out in time.
    sk_X509_free(signers);
    CMS_ContentInfo_free(cms);
    ERR_clear_error();
    return result;
}

}  // namespace

// Judges both the signature and the signer's chain. An untrusted chain leaves signatureValid true
// and is told in chainTrusted and the problem, so a caller that needs both must look at both.
FileVerification VerifyConnectionFile(const std::string& bytes, const std::string& trust) {
    return Verify(bytes, trust, true);
}

// Needs no trusted roots: chainTrusted is not worked out here, and its value says nothing about
// the signer.
FileVerification VerifyConnectionFileSignature(const std::string& bytes) {
    return Verify(bytes, "", false);
}

// Reads who signed from the PKCS#7 structure without verifying anything; the signature itself is
// for CheckAuthenticode to judge. SIGNER is written only when the result is true, which takes
// exactly one signer.
bool AuthenticodeSigner(const std::string& signature, CertificateSummary& signer) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(signature.data());
    PKCS7* pkcs7 = d2i_PKCS7(nullptr, &data, static_cast<long>(signature.size()));
    if (!pkcs7) {
        ERR_clear_error();
        return false;
    }
    // The list is the caller's to free, the certificates in it are not: they live as long as the
    // PKCS#7 structure, so the summary is made before that is freed.
    STACK_OF(X509)* signers = PKCS7_get0_signers(pkcs7, nullptr, 0);
    const bool found = signers && sk_X509_num(signers) == 1;
    if (found) signer = Summarise(sk_X509_value(signers, 0));
    sk_X509_free(signers);
    PKCS7_free(pkcs7);
    ERR_clear_error();
    return found;
}

// Lists the signers of the signatures nested directly in this one. Each inner signature goes
// through AuthenticodeSigner, which does not look for further nesting. The list is empty when the
// data cannot be parsed or has no nested signature.
std::vector<CertificateSummary> NestedAuthenticodeSigners(const std::string& signature) {
    std::vector<CertificateSummary> nested;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(signature.data());
    PKCS7* pkcs7 = d2i_PKCS7(nullptr, &data, static_cast<long>(signature.size()));
    STACK_OF(PKCS7_SIGNER_INFO)* infos = pkcs7 ? PKCS7_get_signer_info(pkcs7) : nullptr;
    // Microsoft's nested signature: an unsigned attribute of the signer, each value a SignedData.
    const ASN1_OBJECT* nestedSignature = OBJ_txt2obj("1.3.6.1.4.1.311.2.4.1", 1);
    X509_ATTRIBUTE* attribute = nullptr;
    if (infos && sk_PKCS7_SIGNER_INFO_num(infos) == 1) {
        const STACK_OF(X509_ATTRIBUTE)* attributes = sk_PKCS7_SIGNER_INFO_value(infos, 0)->unauth_attr;
        // Gives the position of the first such attribute, or a negative number when there is none
        // or the signer has no unsigned attributes. One attribute can hold several values, hence
        // the loop below.
        const int at = X509at_get_attr_by_OBJ(attributes, nestedSignature, -1);
        if (at >= 0) attribute = X509at_get_attr(attributes, at);
    }
    for (int i = 0; attribute && i < X509_ATTRIBUTE_count(attribute); ++i) {
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, i);
        if (value->type != V_ASN1_SEQUENCE) continue;
        // For a SEQUENCE, OpenSSL keeps the complete encoding, tag and length included, so these
        // bytes can be parsed as a signature in their own right.
        const std::string inner(reinterpret_cast<const char*>(value->value.sequence->data), value->value.sequence->length);
        CertificateSummary signer;
        // A value that cannot be read as a signature with one signer is passed over, so the list
        // may be shorter than the number of values.
        if (AuthenticodeSigner(inner, signer)) nested.push_back(signer);
    }
    ASN1_OBJECT_free(const_cast<ASN1_OBJECT*>(nestedSignature));
    PKCS7_free(pkcs7);
    ERR_clear_error();
    return nested;
}
