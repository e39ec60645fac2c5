// Reads the computer's trusted root store as Windows' CryptoAPI has it:
//   root_store_reader SHA1   prints "COUNT HELD": how many certificates the store holds, and
//                            whether one of them has that SHA-1 thumbprint (upper-case hex): 1 or 0.
//   root_store_reader add FILE.der   adds the certificate to the store, as an administrator deploys
//                            a root ("certutil -addstore Root"); exit 0, or 1 when it cannot.
// Under Wine the store starts with the host's CA bundle, so a test compares counts.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

namespace {

int AddRoot(HCERTSTORE roots, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == NULL) return 1;
    static BYTE bytes[65536];
    const size_t size = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    const BOOL added = CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, bytes, static_cast<DWORD>(size),
                                                        CERT_STORE_ADD_NEW, NULL);
    CertCloseStore(roots, 0);
    return added ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && lstrcmpA(argv[1], "add") == 0)) return 2;
    const HCERTSTORE roots = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (roots == NULL) return 1;
    if (argc == 3) return AddRoot(roots, argv[2]);
    unsigned count = 0;
    bool held = false;
    for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(roots, NULL); certificate != NULL;
         certificate = CertEnumCertificatesInStore(roots, certificate)) {
        ++count;
        BYTE hash[20];
        DWORD size = sizeof hash;
        char hex[41] = {};
        if (CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size) && size == sizeof hash) {
            for (DWORD i = 0; i < size; ++i) std::snprintf(hex + 2 * i, 3, "%02X", hash[i]);
            held = held || lstrcmpA(hex, argv[1]) == 0;
        }
    }
    CertCloseStore(roots, 0);
    std::printf("%u %d\n", count, held ? 1 : 0);
    return 0;
}
