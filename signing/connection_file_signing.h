#pragma once

#include <ctime>
#include <string>
#include <vector>

// Signing connection files with the provider's certificate (OpenSSL), and checking a signed file
// as the Remote Desktop client does.

struct SigningIdentity;  // the certificate, its intermediates and the private key

// What the Remote Desktop client and the customer's administrator see of a certificate.
struct CertificateSummary {
    std::string subject;  // one line, as "CN=..., O=..."
    std::string issuer;
    std::time_t notAfter = 0;
    std::string notAfterText;  // "2027-01-20 12:00 UTC"
    std::string sha1;  // thumbprints, upper-case hex, as the client's policy takes them
    std::string sha256;
};

// The build settings an identity is given by, named in its refusals: the programs' signer's, or
// the connection files' own.
struct SigningSettingNames {
    std::string certificate = "VORKA_SIGN_CERTIFICATE";
    std::string key = "VORKA_SIGN_KEY";
    std::string password = "VORKA_SIGN_KEY_PASSWORD";
};

// Loads the full-chain PEM file (signing certificate first, then its intermediates) and the key:
// a PEM file, or a PKCS#11 URI ("pkcs11:...") on the token whose module is given. The password
// (or the token's PIN) may be empty. Refuses, naming the setting, a certificate that is expired
// or not yet valid, lacks an extended key usage the client accepts for connection files, or
// holds no RSA key, and a key that does not belong to it. Warnings: a certificate that ends
// within 60 days.
SigningIdentity* LoadSigningIdentity(const std::string& certificateFile, const std::string& key,
                                     const std::string& pkcs11Module, const std::string& password,
                                     std::string& problem, std::vector<std::string>& warnings,
                                     const SigningSettingNames& names = SigningSettingNames());
void FreeSigningIdentity(SigningIdentity* identity);
CertificateSummary SummaryOf(const SigningIdentity& identity);

// The warning for the certificate of SUBJECT that ends at NOT_AFTER, when that is within 60 days
// of NOW or past: every copy issued carries its signature. "" when it ends later.
std::string CertificateEndWarning(const std::string& subject, std::time_t notAfter, std::time_t now);
// A time as the build record or the signing summary gives it ("2027-01-20 12:00:00Z",
// "2027-01-20 12:00 UTC"), or 0 when TEXT holds none.
std::time_t ParseSummaryTime(const std::string& text);

// The lines that sign the connection file CONTENT (the unsigned lines, each ending in CR LF) for
// HOST: "alternate full address", "signscope" and "signature", each ending in CR LF.
bool SignatureLines(const SigningIdentity& identity, const std::string& content, const std::string& host,
                    std::string& lines, std::string& problem);

// A connection file's signature as the client checks it.
struct FileVerification {
    bool isSigned = false;
    bool signatureValid = false;  // over the text rebuilt from the file, covering every secure setting
    bool chainTrusted = false;  // the signer's certificate chains to one of the trusted roots
    std::string problem;  // why the signature or the chain fails
    CertificateSummary signer;
    std::string signscope;
    std::string signedText;  // UTF-16LE, as signed
    std::string signatureDer;  // the CMS SignedData
};

// Checks the file's bytes; trust names a PEM file of trusted roots, or "" for the system's.
FileVerification VerifyConnectionFile(const std::string& bytes, const std::string& trust);

// Checks the signature alone, naming its signer, with the chain not judged (chainTrusted stays
// false): a tenth of the work, for finding which of a launcher's stored signatures is a file's.
FileVerification VerifyConnectionFileSignature(const std::string& bytes);

// The signer of an Authenticode signature (PKCS#7 SignedData, DER), or false when it has none.
bool AuthenticodeSigner(const std::string& signature, CertificateSummary& signer);

// The signers of the nested signatures (Microsoft's kind: more signatures kept inside the first
// one's unsigned attributes), in order; none when it has none.
std::vector<CertificateSummary> NestedAuthenticodeSigners(const std::string& signature);
