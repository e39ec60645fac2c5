#include "copy_description.h"

#include "build_record.h"
#include "built_launcher/launcher_file.h"
#include "connection_file/connection_file.h"
#include "copy_name.h"
#include "launch_name_text.h"
#include "launcher/launch_name.h"
#include "signing/authenticode.h"
#include "signing/connection_file_signing.h"
#include "terminal_output.h"
#include "text_encoding.h"

#include <sstream>
#include <vector>

FileVerification StoredSignature(const std::string& exe, const std::string& content, const std::string& host, bool judgeChain,
                                 const std::string& trust) {
    FileVerification found;
    for (const std::string& lines : StoredSignatureLines(exe, host)) {
        found = VerifyConnectionFileSignature(content + lines);
        if (found.signatureValid) return judgeChain ? VerifyConnectionFile(content + lines, trust) : found;
    }
    return found;
}

void UseCurrentBuild(const std::string& path, InspectOptions& options) {
    if (!ReadWholeFile(path, options.currentBuild) || !ReadBuildRecord(options.currentBuild, options.currentRecord)) {
        options.currentBuild.clear();
        options.currentRecord.clear();
    }
    const std::string::size_type slash = path.rfind('/');
    if (options.currentBuild.empty() || !ReadWholeFile(path.substr(0, slash + 1) + "vorka-trust.exe", options.currentHelper)) {
        options.currentHelper.clear();
    }
}

bool IsHelperRecord(const std::map<std::string, std::string>& record) {
    return RecordValue(record, "program") == "vorka-trust";
}

namespace {

// The exe's own verdict, and in TRUSTED whether what its record says can be believed: its
// signature verifies, or it is the current build byte for byte. False for a file changed after
// signing: it is no launcher we built, and may do anything.
bool DescribeExe(const std::string& path, const std::string& exe, const std::map<std::string, std::string>& record,
                 const InspectOptions& options, std::ostream& out, bool& trusted) {
    // The current build signed again (another time, a timestamp) is still the current build.
    const bool current = !options.currentBuild.empty() && SameBuild(options.currentBuild, exe);
    const std::string unverified = ": what its record says is unverified";
    trusted = current;
    if (!HasCertificateTable(exe)) {
        out << Label("exe") << "unsigned"
            << (current ? "; the current build"
                        : options.currentBuild.empty() ? ", and there is no current build to compare it with" + unverified
                                                       : ", and not the current build" + unverified)
            << "\n";
        return true;
    }
    const AuthenticodeCheck check = CheckSignedExe(path, exe, options.trust);
    CertificateSummary signer;
    const bool named = AuthenticodeSigner(AuthenticodeSignature(exe), signer);
    // A build signs its exe with the certificate its record names as the exe's signer: an exe
    // signed by another was signed by someone else after the build, who may have changed what
    // the record does not show (the servers in the code), and re-signed it.
    const std::string recordSigner = ExeSignerValue(record, "_sha1");
    if (named && signer.sha1 != recordSigner) {
        out << Label("exe") << "signed by " << Printable(signer.subject) << " (SHA-1 " << signer.sha1
            << (check.valid ? "), valid" : "): " + check.problem) << ", but its build record names "
            << (recordSigner == "?" ? std::string("no signer") : "the signer SHA-1 " + Printable(recordSigner))
            << ": re-signed after the build, and what its record says is unverified\n";
        return false;
    }
    trusted = trusted || check.valid;
    out << Label("exe");
    if (check.valid) {
        out << "signed by " << Printable(signer.subject) << ", valid"
            << (check.notForCodeSigning ? " (by a certificate not issued for code signing, such as a TLS one)" : "") << "\n";
    } else if (check.changed) {
        out << check.problem << unverified << "\n";
    } else {
        out << (named ? "signed by " + Printable(signer.subject) + ": " : std::string()) << check.problem
            << (current ? "; the current build" : unverified) << "\n";
    }
    for (const CertificateSummary& nested : NestedAuthenticodeSigners(AuthenticodeSignature(exe))) {
        out << Label("") << "and a nested signature by " << Printable(nested.subject) << " (SHA-1 " << nested.sha1 << ")\n";
    }
    // A valid signature says who signed, not that it was us: anyone with a code-signing
    // certificate can sign a record of their own making.
    const std::string currentSigner = ExeSignerValue(options.currentRecord, "_sha1");
    if (check.valid && !currentSigner.empty() && currentSigner != "?" && signer.sha1 != currentSigner) {
        out << Label("") << "not the current build's signer (SHA-1 " << Printable(currentSigner)
            << "): issued before a renewal (reissue), or not ours\n";
    }
    // A signature that is there but cannot be read or verified is a damaged or doctored file; an
    // untrusted chain or an ended certificate leaves a whole launcher.
    return !check.changed && !check.broken;
}

// The connection file the copy writes: its signature, stored in the copy, checked over the 56
// lines the copy's record describes (they hold the server and port). False when the record says
// signed and no signature the copy holds verifies over them: the copy was changed.
bool DescribeConnectionFile(const std::map<std::string, std::string>& record, const std::string& exe,
                            const ProductProfile& row, const InspectOptions& options, std::ostream& out) {
    if (RecordValue(record, "connection_files") != "signed") {
        out << Label("connection file") << "unsigned (the client shows \"Unknown publisher\")\n";
        return true;
    }
    ConnectionSettings settings;
    settings.profileKey = row.alias;
    settings.host = RecordHost(record, row.endpoint);
    settings.port = row.port;
    const std::string content = UnsignedConnectionFileContent(settings);
    const FileVerification best = StoredSignature(exe, content, settings.host, true, options.trust);
    if (!best.isSigned) {
        out << Label("connection file") << "its record says signed, but the copy holds no signature for it\n";
        return false;
    }
    if (!best.signatureValid) {
        out << Label("connection file") << "the signature the copy holds does not verify: " << Printable(best.problem) << "\n";
        return false;
    }
    out << Label("connection file") << "signed by " << Printable(best.signer.subject) << ", valid until " << best.signer.notAfterText
        << (best.chainTrusted ? "" : "; " + Printable(best.problem)) << "\n"
        << Label("") << "the signature verifies over the 56 lines for " << Printable(settings.host) << ":" << settings.port << "\n";
    const std::string recorded = RecordValue(record, "signer_sha1");
    if (recorded == best.signer.sha1) {
        out << Label("") << "SHA-1 " << best.signer.sha1 << "\n";
    } else {
        out << Label("") << "SHA-1 " << best.signer.sha1 << " (the certificate's own; its build record says "
            << Printable(recorded) << ")\n";
    }
    return true;
}

// The customer's helper of a build: its exe checked as a copy's is, against the current build's
// helper, and the publisher its /add pins, as its record names it.
bool DescribeHelper(const std::string& path, const std::string& exe, const std::map<std::string, std::string>& record,
                    const InspectOptions& options, std::ostream& out) {
    out << "  the customer's helper vorka-trust.exe of build " << Printable(RecordValue(record, "version"))
        << " (/add, /remove, the support report), no customer's copy\n";
    InspectOptions helper = options;
    helper.currentBuild = options.currentHelper;
    bool trusted = false;
    const bool whole = DescribeExe(path, exe, record, helper, out, trusted);
    out << Label("publisher");
    if (RecordValue(record, "connection_files") != "signed") {
        out << "none: an unsigned build, whose /add has no publisher to pin\n";
    } else {
        out << Printable(RecordValue(record, "signer")) << " (SHA-1 " << Printable(RecordValue(record, "signer_sha1")) << ")"
            << (trusted ? "" : ": unverified, as the exe is") << "\n";
    }
    return whole;
}

}  // namespace

bool DescribeCopy(const std::string& path, const std::string& name, const std::string& exe, const InspectOptions& options,
                  std::ostream& out) {
    const std::string broken = PeFileProblem(exe);
    std::map<std::string, std::string> record;
    if (!broken.empty()) {
        out << "  not a valid VORKA launcher: " << broken << "\n";
        return false;
    }
    if (!ReadBuildRecord(exe, record)) {
        out << "  not a VORKA launcher: it carries no build record\n";
        return false;
    }
    if (IsHelperRecord(record)) return DescribeHelper(path, exe, record, options, out);
    bool trusted = false;
    const bool exeWhole = DescribeExe(path, exe, record, options, out, trusted);
    bool damaged = false;
    for (std::size_t i = 0; i < EndpointCount; ++i) damaged = damaged || RecordHost(record, Endpoints[i]).empty();
    if (name == "vorka-launcher.exe" && !damaged) {
        out << "  the build's launcher, under no customer's name: ./vorka issue makes the customers' copies of it\n"
            << Label("build") << Printable(RecordValue(record, "version")) << "\n";
        return exeWhole;
    }
    const std::vector<std::string> forms = PasswordForms(name);
    const LaunchName read = ReadLaunchNameAsLauncher(name);
    const ProductProfile* row = FindProfile(read.profileKey);
    const bool accepted = row && !read.userName.empty() && !read.password.empty();
    out << Label("profile") << Printable(Masked(read.profileKey, forms)) << "\n"
        << Label("user name") << Printable(Masked(read.userName, forms)) << "\n"
        << Label("password") << (read.password.empty() ? "(none)" : std::string("********")) << "\n";
    // The verdicts on the record and the connection file first: a copy that fails one gets that
    // verdict alone.
    std::ostringstream connectionFile;
    bool whole = exeWhole && !damaged;
    if (damaged) {
        connectionFile << "  damaged: its build record does not name every server in a form the launcher reads, which then "
                          "shows \"Файл повреждён. Скачайте файл заново.\" and does nothing else\n";
    } else if (accepted && trusted) whole = DescribeConnectionFile(record, exe, *row, options, connectionFile) && whole;
    else if (accepted) connectionFile << Label("connection file") << "not checked: the exe is unverified\n";
    if (!accepted) {
        out << "  the launcher shows \"Пожалуйста не переименовывайте файл!\" and does nothing else: the name "
               "carries no known profile key, user name and password\n";
    } else {
        const std::string displayName = Cp1251ToUtf8(row->displayName);
        const std::string host = RecordHost(record, row->endpoint);
        std::string note = IsPlaceholder(host) ? "   (a placeholder: this copy can never connect)" : "";
        if (whole && !options.currentRecord.empty() && RecordHost(options.currentRecord, row->endpoint) != host) {
            note += "   (the current build has " + Printable(RecordHost(options.currentRecord, row->endpoint)) +
                    ": issued before the servers changed: reissue)";
        }
        out << Label("display name") << displayName << "   (the desktop file \"" << displayName << ".rdp\")\n"
            << Label("server") << (host.empty() ? std::string("(none)") : Printable(host)) << note << "\n"
            << Label("port") << row->port << "\n"
            << Label("alias") << row->alias << "\n";
    }
    out << Label("build") << Printable(RecordValue(record, "version")) << "; MSProject Online files: Kazakh online server "
        << Printable(RecordValue(record, "switch.AddProjectShortcutKz")) << ", Ukrainian server "
        << Printable(RecordValue(record, "switch.AddProjectShortcutUa")) << "\n"
        << connectionFile.str();
    return whole;
}
