#pragma once

#include <string>

// /add: puts the publisher's thumbprints into the machine's policy "Specify thumbprints of
// certificates representing trusted .rdp publishers", keeping every entry already there.

extern const wchar_t kPolicyKey[];  // SOFTWARE\Policies\Microsoft\Windows NT\Terminal Services
extern const wchar_t kThumbprintsValue[];  // TrustedCertThumbprints

// Known by its thumbprints (empty in an unsigned build); named for people only.
struct Publisher {
    std::wstring name;  // the certificate's subject, or its subjectAltName where the subject is empty
    std::wstring sha1;  // 40 upper-case hex digits
    std::wstring sha256;  // 64 upper-case hex digits
    std::string certificate;  // DER
};

// Exit codes a deployment script can tell apart.
enum AddOutcome {
    kAdded = 0,  // also: already trusted
    kNotAdministrator = 1,
    kNotWritten = 2,  // the key cannot be written, or the value read back lost an entry
    kValueOfOtherType = 3,  // left as it is
    kNoPublisher = 4,  // an unsigned build
};

struct AddResult {
    AddOutcome outcome;
    std::wstring message;  // one or two lines, Russian, lines separated by "\r\n"
};

// The entry that pins the certificate by its SHA-256 thumbprint: "sha256:" and the hex digits,
// as the policy's help is publicly reported to ask since the update of July 2026.
std::wstring Sha256Entry(const std::wstring& sha256);

AddResult AddPublisher(const Publisher& publisher);
