#pragma once

#include "certificate_trust.h"

#include <string>

// /add and /remove: the publisher's thumbprints in the machine's policy "Specify thumbprints of
// certificates representing trusted .rdp publishers", keeping every entry already there, and its
// certificate among the computer's trusted roots.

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
    kDone = 0,  // also: already trusted; for /remove, nothing of ours was there
    kNotAdministrator = 1,
    kNotWritten = 2,  // the key cannot be written, or the value read back lost an entry
    kValueOfOtherType = 3,  // left as it is
    kNoPublisher = 4,  // an unsigned build
    // 5: the usage, see main_win32.cpp
    kPinnedNotTrusted = 6,  // pinned, but this PC's chain engine does not trust the certificate
};

struct AddResult {
    AddOutcome outcome;
    std::wstring message;  // a line for the policy and one for the trusted roots, Russian, separated by "\r\n"
};

// The entry that pins the certificate by its SHA-256 thumbprint: "sha256:" and the hex digits,
// as the policy's help is publicly reported to ask since the update of July 2026.
std::wstring Sha256Entry(const std::wstring& sha256);

// What this PC's chain engine found of a certificate, as a fact ("Windows этого компьютера доверяет
// сертификату"), and whether the client takes a signature by it as its publisher's.
std::wstring ChainFact(const ChainCheck& check);
bool ChainTrusted(const ChainCheck& check);

// /add: pins the publisher and, where this PC's chain engine does not trust its certificate, the
// certificate is a self-issued end entity and the trusted roots do not hold it, makes it a trusted
// root of the computer; then records what it added (HKLM\SOFTWARE\VORKA\vorka-trust).
AddResult AddPublisher(const Publisher& publisher);

// /remove: takes out what that record says /add added, where it still stands, then the record;
// every other entry, and a root or entry of ours someone else put there, stays. Without a
// record, the publisher's two exact entries go, and the trusted roots are left alone.
AddResult RemovePublisher(const Publisher& publisher);
