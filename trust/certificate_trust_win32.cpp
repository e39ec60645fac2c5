// Windows implementation of certificate_trust.h.
#include "certificate_chain_win32.h"
#include "policy_registry.h"

#include <cstddef>

namespace {

PCCERT_CONTEXT Decoded(const std::string& certificate) {
    return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(certificate.data()),
                                        static_cast<DWORD>(certificate.size()));
}

HCERTSTORE MachineRoots() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

}  // namespace

ChainCheck ChainOf(PCCERT_CONTEXT certificate, HCERTSTORE others) {
    ChainCheck check;
    // An engine of its own for each check: the process's default one keeps the trusted roots it
    // read first (Wine's did), so a root added since would go unseen. The configuration as XP
    // knows it: later Windows added fields at its end.
    CERT_CHAIN_ENGINE_CONFIG configuration = {};
    configuration.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, CycleDetectionModulus) + sizeof configuration.CycleDetectionModulus;
    HCERTCHAINENGINE engine = NULL;
    if (!CertCreateCertificateChainEngine(&configuration, &engine)) {
        check.status = GetLastError();
        return check;
    }
    CERT_CHAIN_PARA parameters = {};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = NULL;
    const BOOL built = CertGetCertificateChain(engine, certificate, NULL, others, &parameters,
                                               CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, NULL, &chain);
    if (!built) check.status = GetLastError();
    CertFreeCertificateChainEngine(engine);
    if (!built) return check;
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    check.status = status;
    if (status & CERT_TRUST_IS_REVOKED) {
        check.verdict = ChainVerdict::Revoked;
    } else if (status & CERT_TRUST_IS_NOT_TIME_VALID) {
        // Which end of its time: the certificate's own, or (still in its time) one above it, expired.
        check.verdict = CertVerifyTimeValidity(NULL, certificate->pCertInfo) < 0 ? ChainVerdict::NotYetValid : ChainVerdict::Expired;
    } else if (status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
        check.verdict = ChainVerdict::UntrustedRoot;
    } else if (status & (CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION)) {
        check.verdict = ChainVerdict::RevocationUnknown;
    } else if (status == CERT_TRUST_NO_ERROR) {
        check.verdict = ChainVerdict::Trusted;
    }
    CertFreeCertificateChain(chain);
    return check;
}

ChainCheck CheckCertificateChain(const std::string& certificate) {
    const PCCERT_CONTEXT context = Decoded(certificate);
    if (context == NULL) {
        ChainCheck check;
        check.status = GetLastError();
        return check;
    }
    const ChainCheck check = ChainOf(context, NULL);
    CertFreeCertificateContext(context);
    return check;
}

bool IsEndEntityCertificate(const std::string& certificate) {
    const PCCERT_CONTEXT context = Decoded(certificate);
    if (context == NULL) return false;
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_BASIC_CONSTRAINTS2, context->pCertInfo->cExtension, context->pCertInfo->rgExtension);
    CERT_BASIC_CONSTRAINTS2_INFO constraints = {};
    DWORD size = sizeof constraints;
    const bool endEntity = extension != NULL &&
                           CryptDecodeObject(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, extension->Value.pbData,
                                             extension->Value.cbData, 0, &constraints, &size) &&
                           !constraints.fCA;
    CertFreeCertificateContext(context);
    return endEntity;
}

bool IsSelfIssuedCertificate(const std::string& certificate) {
    const PCCERT_CONTEXT context = Decoded(certificate);
    if (context == NULL) return false;
    const bool selfIssued =
        CertCompareCertificateName(X509_ASN_ENCODING, &context->pCertInfo->Issuer, &context->pCertInfo->Subject) != FALSE;
    CertFreeCertificateContext(context);
    return selfIssued;
}

unsigned AddTrustAnchor(const std::string& certificate) {
    const HCERTSTORE roots = MachineRoots();
    if (roots == NULL) return GetLastError();
    unsigned error = 0;
    if (!CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(certificate.data()),
                                          static_cast<DWORD>(certificate.size()), CERT_STORE_ADD_NEW, NULL)) {
        // CRYPT_E_EXISTS for one already there: an administrator's entry is not taken over.
        error = GetLastError();
    }
    CertCloseStore(roots, 0);
    return error;
}

unsigned RemoveTrustAnchor(const std::string& certificate) {
    const PCCERT_CONTEXT wanted = Decoded(certificate);
    if (wanted == NULL) return GetLastError();
    const HCERTSTORE roots = MachineRoots();
    unsigned error = roots == NULL ? GetLastError() : 0;
    if (roots != NULL) {
        // The very certificate, byte for byte: another of the same name stays.
        const PCCERT_CONTEXT found = CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, NULL);
        if (found == NULL) {
            error = kErrorFileNotFound;
        } else if (!CertDeleteCertificateFromStore(found)) {  // frees FOUND, whatever it returns
            error = GetLastError();
        } else if (!CertControlStore(roots, 0, CERT_STORE_CTRL_COMMIT, NULL)) {
            // Written now, not when the store's last reference goes: Wine keeps one after the
            // deletion, and without the commit the certificate stayed in the registry.
            error = GetLastError();
        }
        CertCloseStore(roots, 0);
    }
    CertFreeCertificateContext(wanted);
    return error;
}
