// vorka-provider signed-by FILE.exe SHA1: whether the exe's Authenticode signature is whole (its
// digest is the file's) and made by the certificate whose SHA-1 thumbprint is SHA1, as a build
// checks its programs before it puts them in force. A chain that ends at a root this machine does
// not trust (a private one) is the provider's own: the build checks what it signed, not who trusts
// it. Exit code 0 when so; 1, with the cause on standard error, when not.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "common/standard_error.h"
#include "provider/terminal_output.h"
#include "signing/authenticode.h"
#include "signing/connection_file_signing.h"

#include <string>

int RunSignedBy(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string path = argv[2], wanted = argv[3];
    std::string exe;
    if (!ReadWholeFile(path, exe)) {
        SayOnStandardError(path + " cannot be read\n");
        return 1;
    }
    CertificateSummary signer;
    if (!AuthenticodeSigner(AuthenticodeSignature(exe), signer)) {
        SayOnStandardError(path + " is not signed\n");
        return 1;
    }
    const AuthenticodeCheck check = CheckSignedExe(path, exe, "");
    if (!check.valid && !check.untrustedChain) {
        SayOnStandardError(path + ": " + check.problem + "\n");
        return 1;
    }
    if (signer.sha1 != wanted) {
        SayOnStandardError(path + " is signed by " + signer.subject + " (SHA-1 " + signer.sha1 + "), not by SHA-1 " + wanted + "\n");
        return 1;
    }
    return 0;
}
