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

std::string ExeSignerValue(const std::map<std::string, std::string>& record, const std::string& field) {
    return RecordValue(record, (record.count("exe_signer_sha1") ? "exe_signer" : "signer") + field);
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
        if (ExeSignerValue(record, "_sha1") != RecordValue(record, "signer_sha1")) {
            WarnOfCertificateEnd(ExeSignerValue(record, ""), ExeSignerValue(record, "_not_after"));
        }
    }
}

void WarnOfSignerChange(const std::string& earlierSubject, const std::string& earlierSha1,
                        const std::string& subject, const std::string& sha1) {
    SayOnStandardError("warning: the connection files' signer changed from " + Printable(earlierSubject) + " (SHA-1 " +
                       Printable(earlierSha1) + ") to " + Printable(subject) + " (SHA-1 " + sha1 + "): every administrator who pinned the earlier one must run "
                       "this build's vorka-trust.exe /add, or the client asks about every connection file again with drives, "
                       "printers and clipboard off. A signer of the connection files' own (VORKA_RDP_SIGN_CERTIFICATE, see "
                       "\"Signing\" in the README) keeps the pins through the renewals of the programs' certificate\n");
}

std::string DayOf(const std::string& notAfter) {
    const bool day = notAfter.size() >= 10 && notAfter[4] == '-' && notAfter[7] == '-';
    return day ? notAfter.substr(0, 10) : notAfter;
}

std::string ExeSignerPhrase(const std::string& exe, CertificateSummary& signer) {
    const std::string signature = AuthenticodeSignature(exe);
    if (signature.empty()) return "unsigned";
    if (!AuthenticodeSigner(signature, signer)) return "an unreadable signature";
    return signer.subject + " until " + DayOf(signer.notAfterText);
}

bool SameBuild(const std::string& exe, const std::string& other) {
    return ImageWithoutSignature(exe) == ImageWithoutSignature(other) && SignerThumbprints(exe) == SignerThumbprints(other);
}
