#pragma once

#include <string>

// Checks a signed Windows program's Authenticode signature with osslsigncode: the digest over
// the file and the signer's chain, against the system's trusted roots or those in TRUST (a PEM
// file; "" for the system's).
struct AuthenticodeCheck {
    bool valid = false;
    bool changed = false;  // the file's digest is not the one signed: it was changed after signing
    bool untrustedChain = false;  // whole and signed, but the chain leads to no root trusted here
    bool broken = false;  // no signature osslsigncode can read or verify: a damaged or doctored table
    // Valid, by a certificate not issued for code signing (a TLS one, for server authentication):
    // osslsigncode verifies it all and then refuses the purpose alone.
    bool notForCodeSigning = false;
    std::string problem;  // in words, when not valid
};

AuthenticodeCheck CheckAuthenticode(const std::string& path, const std::string& trust);

// The same for the exe at PATH whose bytes are EXE, with what osslsigncode takes no notice of:
// data in the certificate table after the signature, which no signature covers.
AuthenticodeCheck CheckSignedExe(const std::string& path, const std::string& exe, const std::string& trust);

// Reads osslsigncode's report of "osslsigncode verify" (versions 2.5 to 2.9) and its exit status.
AuthenticodeCheck ReadOsslsigncodeReport(const std::string& report, int status);

// Whether an Authenticode signature (PKCS#7 SignedData, DER) carries a timestamp among its
// signer's unsigned attributes: an RFC 3161 token (osslsigncode -ts) or Authenticode's own
// countersignature. Without one, Windows takes the signature for valid only while its
// certificate is.
bool CarriesTimestamp(const std::string& signature);
