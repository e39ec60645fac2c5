// The provider's tool: lists the profiles as built, issues customers' copies of the launcher,
// writes the page customers download their own from, and tells what a copy will do.
//   vorka-provider profiles [--signing SUMMARY [--launcher EXE]]   (SUMMARY: left by a build that signs, or missing)
//   vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force]   (PASSWORD "-": stdin)
//   vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force]
//   vorka-provider inspect FILE.exe... [--trust ROOTS.pem] [--current EXE]   (EXE: the current build)
//   vorka-provider reissue --launcher EXE [--force] DIR|FILE...
//   vorka-provider page --launcher EXE --trust-tool EXE --page-files DIR --out DIR   (the download page)
//   vorka-provider expected-file < FILE.exe   (the 56 lines the copy should write, Windows-1251)
//   vorka-provider password-forms < NAME      (the forms of the copy's password to mask, one a line)
//   vorka-provider masked-path < PATH         (the path with its copy's password masked)
//   vorka-provider certificate-end FILE.exe   (warns when the certificate of its build ends soon)
//   vorka-provider remember-signer SIGNER SIGNERS   (adds a build's connection file signer to the list)
//   vorka-provider signed-by FILE.exe SHA1   (whether the exe is whole and signed by that certificate)
//   vorka-provider connection-files-signed-by FILE.exe SHA1   (whether its connection files' signatures verify, by that certificate)
//   vorka-provider renewal EARLIER.exe CURRENT.exe  (what a new signer of the programs means for the copies)
// ./vorka runs it with absolute paths; its usage is that of ./vorka.
#include "commands/commands.h"
#include "terminal_output.h"

#include <string>

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "profiles") return RunProfiles(argc, argv);
    if (command == "issue") return RunIssue(argc, argv);
    if (command == "inspect") return RunInspect(argc, argv);
    if (command == "reissue") return RunReissue(argc, argv);
    if (command == "page") return RunPage(argc, argv);
    if (command == "expected-file") return RunExpectedFile(argc, argv);
    if (command == "masked-path") return RunMaskedPath(argc, argv);
    if (command == "certificate-end") return RunCertificateEnd(argc, argv);
    if (command == "password-forms") return RunPasswordForms(argc, argv);
    if (command == "remember-signer") return RunRememberSigner(argc, argv);
    if (command == "signed-by") return RunSignedBy(argc, argv);
    if (command == "connection-files-signed-by") return RunConnectionFilesSignedBy(argc, argv);
    if (command == "renewal") return RunRenewal(argc, argv);
    return Usage();
}
