// Windows implementation of the calls declared in system_facts.h.
#include "system_facts.h"

#include "certificate_chain_win32.h"

#include "common/wide_text_win32.h"
#include "connection_file/desktop_files.h"
#include "wide_text.h"

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincred.h>
#include <wincrypt.h>

namespace {

// Whether this 32-bit process runs on a Windows of another architecture. On ARM64 Windows,
// IsWow64Process answers FALSE for an x86 process (it is emulated, not under WOW64 as x64 has
// it); IsWow64Process2 (Windows 10 1709 and later, so looked up) tells the truth everywhere.
bool UnderEmulation() {
    typedef BOOL(WINAPI * IsWow64Process2Function)(HANDLE, USHORT*, USHORT*);
    typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const IsWow64Process2Function isWow64Process2 =
        reinterpret_cast<IsWow64Process2Function>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")));
    USHORT processMachine = 0, nativeMachine = 0;
    if (isWow64Process2 != NULL && isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
        return processMachine != IMAGE_FILE_MACHINE_UNKNOWN;
    }
    const IsWow64ProcessFunction isWow64Process =
        reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64Process != NULL && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The folder whose programs are the native ones (64-bit x64 or ARM64) on a 64-bit Windows: a
// 32-bit process reaches it as Sysnative (Vista and later); elsewhere the system folder is the
// only one.
std::wstring NativeSystemFolder() {
    wchar_t folder[MAX_PATH];
    if (UnderEmulation()) {
        const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            const std::wstring sysnative = std::wstring(folder) + L"\\Sysnative";
            if (GetFileAttributesW(sysnative.c_str()) != INVALID_FILE_ATTRIBUTES) return sysnative;
        }
    }
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder) : std::wstring();
}

}  // namespace

SystemVersion ReadSystemVersion() {
    SystemVersion version;
    // GetVersionEx answers what the manifest allows; the kernel's own call tells the truth.
    typedef LONG(WINAPI * RtlGetVersionFunction)(OSVERSIONINFOW*);
    const RtlGetVersionFunction rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if ((rtlGetVersion != NULL && rtlGetVersion(&info) == 0) || GetVersionExW(&info)) {
        version.major = info.dwMajorVersion;
        version.minor = info.dwMinorVersion;
        version.build = info.dwBuildNumber;
    }
    return version;
}

unsigned AnsiCodePage() {
    return GetACP();
}

unsigned OemCodePage() {
    return GetOEMCP();
}

std::wstring SystemFileVersion(const std::wstring& fileName) {
    const std::wstring path = NativeSystemFolder() + L"\\" + fileName;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::wstring();
    std::wstring result;
    void* data = HeapAlloc(GetProcessHeap(), 0, size);
    VS_FIXEDFILEINFO* info = NULL;
    UINT length = 0;
    if (data != NULL && GetFileVersionInfoW(path.c_str(), 0, size, data) &&
        VerQueryValueW(data, L"\\", reinterpret_cast<void**>(&info), &length) && info != NULL && length >= sizeof *info) {
        result = DecimalText(HIWORD(info->dwFileVersionMS)) + L"." + DecimalText(LOWORD(info->dwFileVersionMS)) + L"." +
                 DecimalText(HIWORD(info->dwFileVersionLS)) + L"." + DecimalText(LOWORD(info->dwFileVersionLS));
    }
    if (data != NULL) HeapFree(GetProcessHeap(), 0, data);
    return result;
}

bool ProcessRuns(const std::wstring& fileName) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        found = lstrcmpiW(entry.szExeFile, fileName.c_str()) == 0;
    }
    CloseHandle(snapshot);
    return found;
}

unsigned ReadCredentials(std::vector<StoredCredential>& credentials) {
    DWORD count = 0;
    PCREDENTIALW* list = NULL;
    if (!CredEnumerateW(NULL, 0, &count, &list)) return GetLastError();
    for (DWORD i = 0; i < count; ++i) {
        // The secret (CredentialBlob) is never copied.
        StoredCredential credential;
        credential.target = list[i]->TargetName ? list[i]->TargetName : L"";
        credential.type = list[i]->Type;
        credential.userName = list[i]->UserName ? list[i]->UserName : L"";
        credential.persist = list[i]->Persist;
        credentials.push_back(credential);
    }
    CredFree(list);
    return 0;
}

// The desktop as the launcher's own query finds it, so that the report names the folder the
// launcher will write to.
DesktopFolder ReadDesktopFolder() {
    const DesktopFolderFacts facts = QueryDesktopFolder();
    DesktopFolder desktop;
    if (!facts.wideFound) {
        desktop.error = facts.narrowError != 0 ? facts.narrowError : ERROR_PATH_NOT_FOUND;
        return desktop;
    }
    desktop.path = WideFromMultiByte(CP_UTF8, facts.widePath).data();
    desktop.ansiExact = facts.narrowExact;
    if (!facts.narrowExact) desktop.shortPath = WideFromMultiByte(CP_ACP, facts.shortAnsiPath).data();
    return desktop;
}

FileRead ReadFileBytes(const std::wstring& path, unsigned long largest, std::string& bytes, unsigned long long& size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Absent : FileRead::Unreadable;
    }
    LARGE_INTEGER length = {};
    if (!GetFileSizeEx(file, &length)) {
        CloseHandle(file);
        return FileRead::Unreadable;
    }
    size = static_cast<unsigned long long>(length.QuadPart);
    if (size > largest) {
        CloseHandle(file);
        return FileRead::TooLarge;
    }
    bytes.clear();
    // Past the limit by a buffer at most: a file that grew after its size was taken is still told.
    char buffer[4096];
    DWORD read = 0;
    bool ok = true;
    while (bytes.size() <= largest && (ok = ReadFile(file, buffer, sizeof buffer, &read, NULL) != FALSE) && read > 0) {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    if (!ok) return FileRead::Unreadable;
    if (bytes.size() > largest) {
        size = bytes.size();
        bytes.clear();
        return FileRead::TooLarge;
    }
    return FileRead::Read;
}

unsigned WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    unsigned error = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL)) error = GetLastError();
    else if (written != bytes.size()) error = ERROR_HANDLE_DISK_FULL;
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    return error;
}

namespace {

std::wstring Hex(const BYTE* bytes, DWORD size) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring hex;
    for (DWORD i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    return hex;
}

// The signature value's first 12 bytes: a version header, then the length of what follows.
const BYTE kSignatureHeader[] = {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
const DWORD kHeaderSize = sizeof kSignatureHeader + 4;

// CALG_SHA_256, which the headers declare only for Windows after XP (XP SP3 has it).
const ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;

}  // namespace

SignatureCheck CheckDetachedSignature(const std::string& signedText, const std::string& signature) {
    SignatureCheck check;
    DWORD size = 0;
    if (!CryptStringToBinaryA(signature.c_str(), static_cast<DWORD>(signature.size()), CRYPT_STRING_BASE64, NULL, &size, NULL, NULL) ||
        size <= kHeaderSize) {
        return check;
    }
    std::string blob(size, '\0');
    if (!CryptStringToBinaryA(signature.c_str(), static_cast<DWORD>(signature.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(&blob[0]), &size, NULL, NULL) ||
        memcmp(blob.data(), kSignatureHeader, sizeof kSignatureHeader) != 0) {
        return check;
    }
    CRYPT_VERIFY_MESSAGE_PARA parameters = {};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgAndCertEncodingType = PKCS_7_ASN_ENCODING | X509_ASN_ENCODING;
    const BYTE* parts[] = {reinterpret_cast<const BYTE*>(signedText.data())};
    DWORD partSizes[] = {static_cast<DWORD>(signedText.size())};
    PCCERT_CONTEXT signer = NULL;
    check.valid = CryptVerifyDetachedMessageSignature(&parameters, 0, reinterpret_cast<const BYTE*>(blob.data()) + kHeaderSize,
                                                      size - kHeaderSize, 1, parts, partSizes, &signer) != FALSE;
    if (!check.valid || signer == NULL) {
        check.valid = false;
        if (signer != NULL) CertFreeCertificateContext(signer);
        return check;
    }
    // "CN=..., O=...": most specific part first, as the build names its publisher.
    wchar_t name[1024] = {};
    CertNameToStrW(X509_ASN_ENCODING, &signer->pCertInfo->Subject, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, name, 1024);
    check.signer = name;
    // A name that stands only in subjectAltName: "DNS Name=vorka.example", as Windows shows it.
    const CERT_EXTENSION* alternative = CertFindExtension(szOID_SUBJECT_ALT_NAME2, signer->pCertInfo->cExtension,
                                                          signer->pCertInfo->rgExtension);
    DWORD nameSize = sizeof name;
    if (check.signer.empty() && alternative != NULL &&
        CryptFormatObject(X509_ASN_ENCODING, 0, 0, NULL, szOID_SUBJECT_ALT_NAME2, alternative->Value.pbData,
                          alternative->Value.cbData, name, &nameSize)) {
        check.signer = name;
    }
    BYTE hash[32];
    DWORD hashSize = sizeof hash;
    if (CertGetCertificateContextProperty(signer, CERT_SHA1_HASH_PROP_ID, hash, &hashSize)) check.sha1 = Hex(hash, hashSize);
    hashSize = sizeof hash;
    // SHA-256 needs a provider that has it (XP before SP3 has none): the thumbprint stays unknown then.
    if (CryptHashCertificate(0, kSha256, 0, signer->pbCertEncoded, signer->cbCertEncoded, hash, &hashSize)) {
        check.sha256 = Hex(hash, hashSize);
    }
    check.chain = ChainOf(signer, signer->hCertStore);  // the signature's own store: its intermediates
    CertFreeCertificateContext(signer);
    return check;
}

std::wstring WideFromCp1251(const std::string& text) {
    return WideFromMultiByte(1251, text).data();
}
