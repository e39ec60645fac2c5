#include "build_record.h"

#include "built_launcher/launcher_file.h"
#include "signing/connection_file_signing.h"
#include "terminal_output.h"

#include <ctime>
#include <vector>

std::string RecordValue(const std::map<std::string, std::string>& record, const std::string& key) {
    const auto found = record.find(key);
    return found == record.end() ? "?" : found->second;
}

namespace {

// The SHA-256 thumbprints of the certificates that signed the exe, the nested signatures' after
// the first's; "?" for a signature whose signer cannot be read.
std::vector<std::string> SignerThumbprints(const std::string& exe) {
    const std::string signature = AuthenticodeSignature(exe);
    std::vector<std::string> thumbprints;
    if (signature.empty()) return thumbprints;
    CertificateSummary signer;
    thumbprints.push_back(AuthenticodeSigner(signature, signer) ? signer.sha256 : "?");
    for (const CertificateSummary& nested : NestedAuthenticodeSigners(signature)) thumbprints.push_back(nested.sha256);
    return thumbprints;
}

}  // namespace

std::string RecordHost(const std::map<std::string, std::string>& record, ServerEndpoint endpoint) {
    return RecordValue(record, std::string("host.") + EndpointName(endpoint));
}

bool IsPlaceholder(const std::string& host) {
    const std::string suffix = ".example";
    return host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void WarnOfCertificateEnd(const std::string& subject, const std::string& notAfter) {
    const std::time_t end = ParseSummaryTime(notAfter);
    const std::string warning = end ? CertificateEndWarning(subject, end, std::time(nullptr)) : std::string();
    if (!warning.empty()) SayOnStandardError("warning: " + warning + "\n");
}

void WarnOfCertificateEnd(const std::map<std::string, std::string>& record) {
    const auto files = record.find("connection_files"), signer = record.find("signer"), end = record.find("signer_not_after");
    if (files != record.end() && files->second == "signed" && signer != record.end() && end != record.end()) {
        WarnOfCertificateEnd(signer->second, end->second);
    }
}

bool SameBuild(const std::string& exe, const std::string& other) {
    return ImageWithoutSignature(exe) == ImageWithoutSignature(other) && SignerThumbprints(exe) == SignerThumbprints(other);
}
