#pragma once

#include "certificate_trust.h"

#include <string>
#include <vector>

// What the support report reads of Windows besides the registry (policy_registry.h). The
// program links system_facts_win32.cpp; the native tests link a recording fake in its place.

struct SystemVersion {
    unsigned long major = 0, minor = 0, build = 0;  // the true version, whatever the manifest
};
SystemVersion ReadSystemVersion();

unsigned AnsiCodePage();
unsigned OemCodePage();

// The file version ("10.0.22621.3527") of a program or DLL in the system folder (the 64-bit one
// on a 64-bit Windows), or "" when there is no such file or it carries no version.
std::wstring SystemFileVersion(const std::wstring& fileName);

// Whether a process of that file name (compared without regard to case) runs; false also when
// the process list cannot be read.
bool ProcessRuns(const std::wstring& fileName);

// One entry of the user's credential store: never its secret, which this layer does not read.
struct StoredCredential {
    std::wstring target;
    unsigned long type = 0;  // CRED_TYPE_*: 1 generic, 2 domain password, 3 domain certificate, ...
    std::wstring userName;
    unsigned long persist = 0;  // CRED_PERSIST_*: 1 session, 2 local machine, 3 enterprise
};
// Every entry of the current user's store; 0 or the system's error code (1168: the store is empty).
unsigned ReadCredentials(std::vector<StoredCredential>& credentials);

struct DesktopFolder {
    unsigned error = 0;
    std::wstring path;  // the wide path
    bool ansiExact = false;  // the ANSI code page spells it exactly
    std::wstring shortPath;  // where not exact, its 8.3 form if the ANSI code page spells it, else ""
};
DesktopFolder ReadDesktopFolder();

// A file read only when it is no larger than LARGEST bytes: a file of that name that is larger
// (a video saved under it) is never read whole, and its size says why.
enum class FileRead { Read, Absent, TooLarge, Unreadable };
FileRead ReadFileBytes(const std::wstring& path, unsigned long largest, std::string& bytes, unsigned long long& size);

// A connection file's signature as Windows' own CryptoAPI checks it: the detached PKCS#7
// signature (the "signature" setting's bytes after their 12-byte header) over the signed text,
// then its signer's chain, with the certificates the signature carries, by this PC's chain engine
// now: the client asks the same when it opens the file (its signature has no timestamp).
struct SignatureCheck {
    bool valid = false;  // the signature verifies over the text
    std::wstring signer;  // its certificate's subject, "CN=..., O=...", or its subjectAltName; "" when not valid
    std::wstring sha1, sha256;  // the certificate's thumbprints, upper-case hex ("" when unknown)
    ChainCheck chain;  // when valid
};
// SIGNATURE: the setting's base64 text, blanks removed.
SignatureCheck CheckDetachedSignature(const std::string& signedText, const std::string& signature);

// Windows-1251 text (the launcher's display names) as UTF-16.
std::wstring WideFromCp1251(const std::string& text);

// Creates or replaces the file with the bytes; 0 or the system's error code.
unsigned WriteFileBytes(const std::wstring& path, const std::string& bytes);
