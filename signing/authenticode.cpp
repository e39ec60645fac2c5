#include "authenticode.h"

#include "built_launcher/launcher_file.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Runs the program with the arguments, its standard input empty, and collects what it writes
// on both outputs. Returns its exit status, or -1 when it cannot be started. The program ends
// with this process, however this one ends: whoever stops the tool stops what it started.
int Run(const std::vector<std::string>& arguments, std::string& output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const int empty = open("/dev/null", O_RDONLY);
        if (empty >= 0) dup2(empty, STDIN_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

AuthenticodeCheck ReadOsslsigncodeReport(const std::string& report, int status) {
    AuthenticodeCheck check;
    std::string verifyError, lastError;
    bool opensslError = false;
    // The verdict: one "Signature verification:" line per signature (a nested one too), then
    // "Succeeded" or "Failed".
    bool everyOk = true, anyVerdict = false, succeeded = false, purposeRefused = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Calculated message digest") != std::string::npos && line.find("MISMATCH") != std::string::npos) {
            check.changed = true;
        }
        if (line.rfind("Signature verification: ", 0) == 0) {
            anyVerdict = true;
            everyOk = everyOk && line.compare(24, 2, "ok") == 0;
        }
        if (line == "Succeeded") succeeded = true;
        if (line.rfind("Unsupported Signer's certificate purpose", 0) == 0) purposeRefused = true;
        const std::size_t error = line.find("Verify error: ");
        if (error != std::string::npos && verifyError.empty()) verifyError = line.substr(error + 14);
        if (line.find(":error:") != std::string::npos) {
            opensslError = true;
            lastError = line.substr(line.rfind(':') + 1);
        }
        if (line.find("No signature found") != std::string::npos) lastError = "no signature that osslsigncode can read";
    }
    if (status == 0 && anyVerdict && everyOk && succeeded && !check.changed) {
        check.valid = true;
    } else if (check.changed) {
        check.problem = "changed after signing (its digest is not the one signed)";
    } else if (verifyError == "certificate has expired") {
        check.problem = "certificate expired";
    } else if (!verifyError.empty()) {
        check.untrustedChain = true;
        check.problem = "chain not trusted: " + verifyError;
    } else if (purposeRefused && !opensslError && anyVerdict) {
        // osslsigncode asks for the code-signing purpose once the digest, the signature and the
        // chain have verified (2.5 and 2.9 alike; a signature changed gets OpenSSL's errors).
        check.valid = true;
        check.notForCodeSigning = true;
    } else {
        check.broken = true;
        check.problem = "the signature does not verify" + (lastError.empty() ? std::string() : ": " + lastError);
    }
    return check;
}

AuthenticodeCheck CheckAuthenticode(const std::string& path, const std::string& trust) {
    // osslsigncode reads the file through a descriptor it inherits: a copy's name holds its
    // customer's password, and a command line is there for every user of the machine to read.
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) {
        AuthenticodeCheck check;
        check.broken = true;
        check.problem = std::string("cannot be read: ") + std::strerror(errno);
        return check;
    }
    std::vector<std::string> arguments = {"osslsigncode", "verify", "-in", "/dev/fd/" + std::to_string(file)};
    if (!trust.empty()) {
        arguments.push_back("-CAfile");
        arguments.push_back(trust);
    }
    std::string report;
    const int status = Run(arguments, report);
    close(file);
    if (status == 127 || status < 0) {
        AuthenticodeCheck check;
        check.problem = "cannot be checked: osslsigncode does not run (./vorka deps installs it)";
        return check;
    }
    return ReadOsslsigncodeReport(report, status);
}

AuthenticodeCheck CheckSignedExe(const std::string& path, const std::string& exe, const std::string& trust) {
    const std::string doctored = DataAfterSignature(exe);
    if (doctored.empty()) return CheckAuthenticode(path, trust);
    AuthenticodeCheck check;
    check.broken = true;
    check.problem = "the signature does not verify: its certificate table holds " + doctored;
    return check;
}

bool CarriesTimestamp(const std::string& signature) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(signature.data());
    PKCS7* pkcs7 = d2i_PKCS7(nullptr, &data, static_cast<long>(signature.size()));
    STACK_OF(PKCS7_SIGNER_INFO)* infos = pkcs7 && PKCS7_type_is_signed(pkcs7) ? PKCS7_get_signer_info(pkcs7) : nullptr;
    bool stamped = false;
    if (infos && sk_PKCS7_SIGNER_INFO_num(infos) == 1) {
        const STACK_OF(X509_ATTRIBUTE)* attributes = sk_PKCS7_SIGNER_INFO_value(infos, 0)->unauth_attr;
        // Microsoft's RFC 3161 timestamp, and PKCS #9's countersignature (Authenticode's own timestamp).
        for (const char* oid : {"1.3.6.1.4.1.311.3.3.1", "1.2.840.113549.1.9.6"}) {
            ASN1_OBJECT* type = OBJ_txt2obj(oid, 1);
            stamped = stamped || X509at_get_attr_by_OBJ(attributes, type, -1) >= 0;
            ASN1_OBJECT_free(type);
        }
    }
    PKCS7_free(pkcs7);
    ERR_clear_error();
    return stamped;
}
