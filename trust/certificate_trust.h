#pragma once

#include <string>

// What this PC's chain engine (Windows' CryptoAPI) says of a certificate, and the machine's store
// of trusted roots, where /add makes the connection files' signer an anchor of its own. The
// program links certificate_trust_win32.cpp; the native tests link a recording fake in its place.
// Certificates are DER bytes.

enum class ChainVerdict { Trusted, UntrustedRoot, Expired, NotYetValid, Revoked, RevocationUnknown, OtherProblem };

struct ChainCheck {
    ChainVerdict verdict = ChainVerdict::OtherProblem;
    unsigned long status = 0;  // the chain's CERT_TRUST_* error bits as Windows gave them
};

// The chain from the certificate to a trusted root, built now, revocation checked for every
// certificate below the root.
ChainCheck CheckCertificateChain(const std::string& certificate);

// Whether the certificate declares itself an end entity: basic constraints present, CA false.
// Such a certificate, made a trust anchor, can vouch for no other.
bool IsEndEntityCertificate(const std::string& certificate);

// Whether the certificate names itself as its issuer (issuer and subject the same name): only
// such a certificate can be a root of its own chain; one issued by a CA needs that CA's root.
bool IsSelfIssuedCertificate(const std::string& certificate);

// CRYPT_E_EXISTS: the store holds the certificate already.
const unsigned kAnchorExists = 0x80092005u;

// The computer's "Trusted Root Certification Authorities". 0, or the system's error code. The
// addition gives kAnchorExists when the store holds the certificate already, and leaves that
// entry as it is; the removal gives kErrorFileNotFound (policy_registry.h) when it holds none.
unsigned AddTrustAnchor(const std::string& certificate);
unsigned RemoveTrustAnchor(const std::string& certificate);
