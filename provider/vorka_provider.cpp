// The provider's tool: lists the profiles as built, issues customers' copies of the launcher and
// tells what a copy will do.
//   vorka-provider profiles [--signing SUMMARY]   (SUMMARY: left by a build that signs, or missing)
//   vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force]   (PASSWORD "-": stdin)
//   vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force]
//   vorka-provider inspect FILE.exe... [--trust ROOTS.pem] [--current EXE]   (EXE: the current build)
//   vorka-provider reissue --launcher EXE [--force] DIR|FILE...
//   vorka-provider expected-file FILE.exe   (the 56 lines the copy should write, Windows-1251)
//   vorka-provider password-forms NAME      (the forms of the copy's password to mask, one a line)
//   vorka-provider masked-path PATH         (the path with its copy's password masked)
//   vorka-provider certificate-end FILE.exe   (warns when the certificate of its build ends soon)
// ./vorka runs it with absolute paths; its usage is that of ./vorka.
#include "connection_file/connection_file.h"
#include "copy_name.h"
#include "csv.h"
#include "launch_name_text.h"
#include "launcher/launch_name.h"
#include "launcher_file.h"
#include "signing/authenticode.h"
#include "signing/connection_file_signing.h"
#include "text_encoding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the whole text to standard error with one write, so that a message reaches a log or a
// build's output whole, never with another program's lines between its pieces. What went to
// standard output before goes first, as with std::cerr.
void SayOnStandardError(const std::string& text) {
    std::cout.flush();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t step = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return;
        done += static_cast<std::size_t>(step);
    }
}

const char kIssueUsage[] =
    "usage: ./vorka issue KEY USER PASSWORD [--out DIR] [--force]   (PASSWORD -: read it from standard input)\n"
    "       ./vorka issue --from FILE.csv [--out DIR] [--force]     (columns profile,user,password)\n";

int UsageError(const std::string& problem) {
    SayOnStandardError("./vorka issue: " + problem + "\n" + kIssueUsage);
    return 2;
}

int Usage() {
    SayOnStandardError("usage: vorka-provider profiles [--signing SUMMARY]\n"
                       "       vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force]\n"
                       "       vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force]\n"
                       "       vorka-provider inspect FILE.exe... [--trust ROOTS.pem] [--current EXE]\n"
                       "       vorka-provider reissue --launcher EXE [--force] DIR|FILE...\n"
                       "       vorka-provider expected-file FILE.exe\n"
                       "       vorka-provider password-forms NAME\n"
                       "       vorka-provider masked-path PATH\n"
                       "       vorka-provider certificate-end FILE.exe\n");
    return 2;
}

// Reads the password from standard input, without echo on a terminal, so that it stays out of
// the shell's history and the process list. A password file written on Windows ends its line
// with CR LF: the CR goes with the LF.
std::string ReadPassword() {
    termios saved;
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        SayOnStandardError("Password: ");
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        SayOnStandardError("\n");
    }
    return password;
}

// Pads UTF-8 text to a width in characters.
std::string Padded(const std::string& text, std::size_t width) {
    const std::size_t length = Utf16Length(text);
    return text + std::string(length < width ? width - length : 0, ' ');
}

// Warns, on standard error, when the certificate that signed a build ends within 60 days or has
// ended; NOT_AFTER as the build record or the signing summary gives it.
void WarnOfCertificateEnd(const std::string& subject, const std::string& notAfter) {
    const std::time_t end = ParseSummaryTime(notAfter);
    const std::string warning = end ? CertificateEndWarning(subject, end, std::time(nullptr)) : std::string();
    if (!warning.empty()) SayOnStandardError("warning: " + warning + "\n");
}

// The same for the build whose record a launcher carries.
void WarnOfCertificateEnd(const std::map<std::string, std::string>& record) {
    const auto files = record.find("connection_files"), signer = record.find("signer"), end = record.find("signer_not_after");
    if (files != record.end() && files->second == "signed" && signer != record.end() && end != record.end()) {
        WarnOfCertificateEnd(signer->second, end->second);
    }
}

void ShowSigning(const std::string& summaryPath) {
    std::string text;
    const std::map<std::string, std::string> summary =
        ReadWholeFile(summaryPath, text) ? ParseKeyValues(text) : std::map<std::string, std::string>();
    if (summary.empty()) {
        std::cout << "\nConnection files: unsigned. The Remote Desktop client shows \"Caution: Unknown remote connection\"\n"
                     "  with drives, printers and clipboard off until the customer ticks each; where \"Allow .rdp files\n"
                     "  from unknown publishers\" is disabled, it refuses them. The README tells how to sign them.\n";
        return;
    }
    std::cout << "\nConnection files: signed by " << summary.at("subject") << "\n"
              << "  issued by " << summary.at("issuer") << ", valid until " << summary.at("not_after") << "\n"
              << "  SHA-1    " << summary.at("sha1") << "\n"
              << "  SHA-256  " << summary.at("sha256") << "\n"
              << "What the customer sees:\n"
              << "  where Windows trusts the certificate's root: \"Verify the publisher of this remote connection\",\n"
              << "    with drives, printers and clipboard still off until the customer ticks each (refused where\n"
              << "    \"Allow .rdp files from valid publishers...\" is disabled);\n"
              << "  where the administrator pinned the publisher: no dialog, the redirections as the file asks.\n"
              << "Pinning: dist/vorka-trust.exe /add, run as administrator, adds both entries to the policy\n"
              << "  \"Specify thumbprints of certificates representing trusted .rdp publishers\" (before July 2026:\n"
              << "  \"Specify SHA1 thumbprints...\"); in Group Policy, add the same two entries:\n"
              << "  " << summary.at("sha1") << "   (SHA-1, read by every build)\n"
              << "  sha256:" << summary.at("sha256") << "   (the SHA-2 form as publicly reported; not proven here)\n";
    WarnOfCertificateEnd(summary.at("subject"), summary.at("not_after"));
}

int ListProfiles(const std::string& signingSummary) {
    std::cout << Padded("KEY", 21) << Padded("DISPLAY NAME", 19) << Padded("HOST", 28) << "PORT\n";
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const ProductProfile& row = ProfileTable[i];
        std::cout << Padded(row.key, 21) << Padded(Cp1251ToUtf8(row.displayName), 19)
                  << Padded(HostOf(row.endpoint), 28) << row.port << "\n";
    }
    if (!signingSummary.empty()) ShowSigning(signingSummary);
    return 0;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* current = getcwd(nullptr, 0);
    const std::string absolute = std::string(current ? current : ".") + "/" + path;
    std::free(current);
    return absolute;
}

// A copy's name holds the customer's password: the copies are readable by their owner only, and
// so is a folder made for them.
const mode_t kCopyMode = 0600;
const mode_t kFolderMode = 0700;

// Makes the folder and any missing parents, each readable by its owner only.
bool MakeFolder(const std::string& folder, std::string& problem) {
    std::string path;
    std::istringstream parts(folder);
    std::string part;
    if (!folder.empty() && folder[0] == '/') path = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        path += part;
        if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            problem = path + ": " + std::strerror(errno);
            return false;
        }
        path += '/';
    }
    return true;
}

// Writes the bytes, synced, to a new file with a short temporary name in the folder (a long
// customer's name plus a suffix could pass the file system's limit); its path in TEMPORARY. A
// failure leaves nothing behind.
bool WriteTemporary(const std::string& folder, const std::string& bytes, mode_t mode, std::string& temporary,
                    std::string& problem) {
    temporary = folder + "/.vorka-copy-XXXXXX";
    const int out = mkstemp(&temporary[0]);
    if (out < 0) {
        problem = std::strerror(errno);
        return false;
    }
    bool written = fchmod(out, mode) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t step = write(out, bytes.data() + done, bytes.size() - done);
        if (step < 0 && errno == EINTR) continue;
        written = step > 0;
        if (written) done += static_cast<std::size_t>(step);
    }
    written = written && fsync(out) == 0;
    if (!written) problem = std::strerror(errno);
    if (close(out) != 0 && written) problem = std::strerror(errno);
    if (!problem.empty()) std::remove(temporary.c_str());
    return problem.empty();
}

// Moves a temporary file to the folder's NAME, or removes it.
bool MoveIntoPlace(const std::string& temporary, const std::string& folder, const std::string& name, std::string& problem) {
    if (std::rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0) return true;
    problem = std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
}

// Writes the copy under a temporary name and renames it into place, so that no half-written copy
// can be handed out.
bool WriteCopy(const std::string& folder, const std::string& name, const std::string& bytes, std::string& problem,
               mode_t mode = kCopyMode) {
    std::string temporary;
    return WriteTemporary(folder, bytes, mode, temporary, problem) && MoveIntoPlace(temporary, folder, name, problem);
}

// The value the build record holds for KEY, or "?" when it holds none (an older record).
std::string RecordValue(const std::map<std::string, std::string>& record, const std::string& key) {
    const auto found = record.find(key);
    return found == record.end() ? "?" : found->second;
}

const char* EndpointName(ServerEndpoint endpoint) {
    switch (endpoint) {
        case ServerEndpoint::ServerUa: return "ServerUa";
        case ServerEndpoint::ServerRu: return "ServerRu";
        case ServerEndpoint::ServerRuOnline: return "ServerRuOnline";
        case ServerEndpoint::ServerKz: return "ServerKz";
        case ServerEndpoint::ServerKzOnline: return "ServerKzOnline";
    }
    return "";
}

// The server the build record names for the endpoint.
std::string RecordHost(const std::map<std::string, std::string>& record, ServerEndpoint endpoint) {
    return RecordValue(record, std::string("host.") + EndpointName(endpoint));
}

bool IsPlaceholder(const std::string& host) {
    const std::string suffix = ".example";
    return host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The label of a line of a copy's description, padded so that the values line up.
std::string Label(const std::string& label) {
    return "  " + Padded(label, 17);
}

// Text from a copy's name or record as a terminal shows it harmlessly: control characters (C0,
// DEL, and C1 in UTF-8) and bytes that are no UTF-8 are shown as escapes, so that a CR or ESC
// cannot rewrite what is already on the screen.
std::string Printable(const std::string& text) {
    std::string shown;
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::vector<TextCharacter> next = CharactersOf(text.substr(i, 4));
        if (byte == '\r' || byte == '\n' || byte == '\t') {
            shown += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : "\\t";
            ++i;
        } else if (next.empty() || byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
            ++i;
        } else if (next[0].codePoint >= 0x80 && next[0].codePoint <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04lx", next[0].codePoint);
            shown += escape;
            i += next[0].bytes.size();
        } else {
            shown += next[0].bytes;
            i += next[0].bytes.size();
        }
    }
    return shown;
}

// What the provider's tools say about one copy; every check is made by OpenSSL or osslsigncode.
struct InspectOptions {
    std::string trust;  // trusted roots for the signatures, "" for the system's
    std::string currentBuild;  // the bytes of the launcher in dist/, "" when there is none
    std::map<std::string, std::string> currentRecord;  // its build record
};

// The current build that unsigned copies are compared with; none when the file is missing.
void UseCurrentBuild(const std::string& path, InspectOptions& options) {
    if (!ReadWholeFile(path, options.currentBuild) || !ReadBuildRecord(options.currentBuild, options.currentRecord)) {
        options.currentBuild.clear();
        options.currentRecord.clear();
    }
}

// The exe's own verdict, and in TRUSTED whether what its record says can be believed: its
// signature verifies, or it is the current build byte for byte. False for a file changed after
// signing: it is no launcher we built, and may do anything.
bool DescribeExe(const std::string& path, const std::string& exe, const std::map<std::string, std::string>& record,
                 const InspectOptions& options, std::ostream& out, bool& trusted) {
    const bool current = !options.currentBuild.empty() && options.currentBuild == exe;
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
    const AuthenticodeCheck check = CheckAuthenticode(path, options.trust);
    CertificateSummary signer;
    const bool named = AuthenticodeSigner(AuthenticodeSignature(exe), signer);
    // One build signs its exe and its connection files with one certificate, the one its record
    // names: an exe signed by another was signed by someone else after the build, who may have
    // changed what the record does not show (the servers in the code), and re-signed it.
    const std::string recordSigner = RecordValue(record, "signer_sha1");
    if (named && signer.sha1 != recordSigner) {
        out << Label("exe") << "signed by " << Printable(signer.subject) << " (SHA-1 " << signer.sha1
            << (check.valid ? "), valid" : "): " + check.problem) << ", but its build record names "
            << (recordSigner == "?" ? std::string("no signer") : "the signer SHA-1 " + Printable(recordSigner))
            << ": re-signed after the build, and what its record says is unverified\n";
        return false;
    }
    trusted = trusted || check.valid;
    out << Label("exe");
    if (check.valid) out << "signed by " << Printable(signer.subject) << ", valid\n";
    else if (check.changed) out << check.problem << unverified << "\n";
    else out << (named ? "signed by " + Printable(signer.subject) + ": " : std::string()) << check.problem
             << (current ? "; the current build" : unverified) << "\n";
    // A valid signature says who signed, not that it was us: anyone with a code-signing
    // certificate can sign a record of their own making.
    const std::string currentSigner = RecordValue(options.currentRecord, "signer_sha1");
    if (check.valid && !currentSigner.empty() && currentSigner != "?" && signer.sha1 != currentSigner) {
        out << Label("") << "not the current build's signer (SHA-1 " << Printable(currentSigner)
            << "): issued before a renewal (reissue), or not ours\n";
    }
    // A signature that is there but cannot be read or verified is a damaged or doctored file; an
    // untrusted chain or an ended certificate leaves a whole launcher.
    return !check.changed && !check.broken;
}

// The connection file the copy writes: its signature, stored in the copy, checked over the 56
// lines the copy's record describes (they hold the server and port).
void DescribeConnectionFile(const std::map<std::string, std::string>& record, const std::string& exe,
                            const ProductProfile& row, const InspectOptions& options, std::ostream& out) {
    if (RecordValue(record, "connection_files") != "signed") {
        out << Label("connection file") << "unsigned (the client shows \"Unknown publisher\")\n";
        return;
    }
    ConnectionSettings settings;
    settings.profileKey = row.alias;
    settings.host = RecordHost(record, row.endpoint);
    settings.port = row.port;
    const std::string content = UnsignedConnectionFileContent(settings);
    // The copy holds one signature per connection file of its build; the one over these lines
    // verifies, the others do not.
    FileVerification best;
    for (const std::string& lines : StoredSignatureLines(exe, settings.host)) {
        if (!best.signatureValid) best = VerifyConnectionFile(content + lines, options.trust);
    }
    if (!best.isSigned) {
        out << Label("connection file") << "its record says signed, but the copy holds no signature for it\n";
        return;
    }
    if (!best.signatureValid) {
        out << Label("connection file") << "the signature the copy holds does not verify: " << Printable(best.problem) << "\n";
        return;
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
}

// What a copy at PATH named NAME (UTF-8) with the bytes EXE will do, as the launcher reads its
// name on a Windows-1251 system, with the servers built into it, and what of that is verified.
// Returns false for a file that is no valid launcher of ours, after saying why.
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
    bool trusted = false;
    const bool whole = DescribeExe(path, exe, record, options, out, trusted);
    const std::vector<std::string> forms = PasswordForms(name);
    const LaunchName read = ReadLaunchNameAsLauncher(name);
    const ProductProfile* row = FindProfile(read.profileKey);
    const bool accepted = row && !read.userName.empty() && !read.password.empty();
    out << Label("profile") << Printable(Masked(read.profileKey, forms)) << "\n"
        << Label("user name") << Printable(Masked(read.userName, forms)) << "\n"
        << Label("password") << (read.password.empty() ? "(none)" : std::string("********")) << "\n";
    if (!accepted) {
        out << "  the launcher shows \"Пожалуйста не переименовывайте файл!\" and does nothing else: the name "
               "carries no known profile key, user name and password\n";
    } else {
        const std::string displayName = Cp1251ToUtf8(row->displayName);
        const std::string host = RecordHost(record, row->endpoint);
        std::string note = IsPlaceholder(host) ? "   (a placeholder: this copy can never connect)" : "";
        if (!options.currentRecord.empty() && RecordHost(options.currentRecord, row->endpoint) != host) {
            note += "   (the current build has " + Printable(RecordHost(options.currentRecord, row->endpoint)) +
                    ": issued before the servers changed: reissue)";
        }
        out << Label("display name") << displayName << "   (the desktop file \"" << displayName << ".rdp\")\n"
            << Label("server") << Printable(host) << note << "\n"
            << Label("port") << row->port << "\n"
            << Label("alias") << row->alias << "\n";
    }
    out << Label("build") << Printable(RecordValue(record, "version")) << "; MSProject Online files: Kazakh online server "
        << Printable(RecordValue(record, "switch.AddProjectShortcutKz")) << ", Ukrainian server "
        << Printable(RecordValue(record, "switch.AddProjectShortcutUa")) << "\n";
    if (accepted && trusted) DescribeConnectionFile(record, exe, *row, options, out);
    else if (accepted) out << Label("connection file") << "not checked: the exe is unverified\n";
    return whole;
}

const char kInspectUsage[] = "usage: ./vorka inspect FILE.exe... [--trust ROOTS.pem]\n";

int Inspect(int argc, char** argv) {
    InspectOptions options;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--trust" || argument == "--current") {
            if (i + 1 >= argc) {
                SayOnStandardError("./vorka inspect: " + argument + " needs a file\n" + kInspectUsage);
                return 2;
            }
            if (argument == "--trust") options.trust = argv[++i];
            else UseCurrentBuild(argv[++i], options);
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        SayOnStandardError(std::string("./vorka inspect: name one or more copies\n") + kInspectUsage);
        return 2;
    }
    if (!options.trust.empty() && access(options.trust.c_str(), R_OK) != 0) {
        SayOnStandardError("./vorka inspect: --trust: cannot read " + AbsolutePath(options.trust) + "\n");
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        const std::string path = AbsolutePath(file);
        const std::string name = path.substr(path.rfind('/') + 1);
        std::cout << Printable(MaskedPath(path)) << "\n";
        struct stat entry;
        std::string exe;
        bool valid = false;
        if (stat(path.c_str(), &entry) != 0) {
            std::cout << "  cannot be read: " << std::strerror(errno) << "\n";
        } else if (S_ISDIR(entry.st_mode)) {
            std::cout << "  a folder, not a copy\n";
        } else if (!ReadWholeFile(path, exe)) {
            std::cout << "  cannot be read\n";
        } else {
            try {
                std::ostringstream description;
                valid = DescribeCopy(path, name, exe, options, description);
                std::cout << description.str();
                std::map<std::string, std::string> record;
                if (valid && ReadBuildRecord(exe, record)) WarnOfCertificateEnd(record);
            } catch (const std::exception& error) {
                std::cout << "  not a valid VORKA launcher: it cannot be read (" << error.what() << ")\n";
            }
        }
        if (!valid) status = 1;
    }
    return status;
}

int ExpectedFile(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::string exe;
    std::map<std::string, std::string> record;
    const std::string path = argv[2];
    if (!ReadWholeFile(path, exe) || !ReadBuildRecord(exe, record)) return 1;
    const LaunchName read = ReadLaunchNameAsLauncher(path.substr(path.rfind('/') + 1));
    const ProductProfile* row = FindProfile(read.profileKey);
    if (!row) return 1;
    ConnectionSettings settings;
    settings.profileKey = row->alias;
    settings.host = RecordHost(record, row->endpoint);
    settings.port = row->port;
    std::cout << UnsignedConnectionFileContent(settings);
    return 0;
}

struct Order {
    std::size_t line = 0;  // 0: from the command line
    std::string key, userName, password;
    CopyNameCheck check;
};

std::string Where(const Order& order) {
    return order.line ? "line " + std::to_string(order.line) + ": " : std::string();
}

int IssueCopies(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string launcher, outDir = "dist", from;
    bool force = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--launcher" || argument == "--out" || argument == "--from") {
            if (i + 1 >= argc) return UsageError(argument + " needs a value");
            (argument == "--launcher" ? launcher : argument == "--out" ? outDir : from) = argv[++i];
        } else if (argument == "--force") {
            force = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            return UsageError("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (launcher.empty()) return Usage();
    if (from.empty() && positional.size() != 3) {
        return UsageError("expected KEY USER PASSWORD, got " + std::to_string(positional.size()) + " argument" +
                          (positional.size() == 1 ? "" : "s"));
    }
    if (!from.empty() && !positional.empty()) return UsageError("--from takes no KEY USER PASSWORD besides: " + positional[0]);

    std::vector<Order> orders;
    if (from.empty()) {
        Order order;
        order.key = positional[0];
        order.userName = positional[1];
        order.password = positional[2] == "-" ? ReadPassword() : positional[2];
        orders.push_back(order);
    } else {
        std::string text, problem;
        std::vector<CsvRecord> records;
        if (!ReadWholeFile(from, text)) {
            SayOnStandardError("error: cannot read " + AbsolutePath(from) + "\n");
            return 1;
        }
        const std::string where = "error: " + AbsolutePath(from) + ": ";
        if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
            SayOnStandardError(where + "the file is UTF-16 text (Excel's \"Unicode Text\"). Save it again as \"CSV UTF-8 "
                                       "(Comma delimited)\"\nno copy was written\n");
            return 1;
        }
        if (!IsValidUtf8(text)) {
            SayOnStandardError(where + "the file is not UTF-8 text; it looks like Windows-1251, as Excel saves \"CSV (Comma "
                                       "delimited)\" on a Russian Windows. Save it again as \"CSV UTF-8 (Comma delimited)\" (in "
                                       "LibreOffice: character set Unicode (UTF-8))\nno copy was written\n");
            return 1;
        }
        if (!ParseCsv(text, records, problem, CsvSeparator(text))) {
            SayOnStandardError(where + problem + "\nno copy was written\n");
            return 1;
        }
        std::vector<std::string> header = records.empty() ? std::vector<std::string>() : records[0].fields;
        for (std::string& field : header) field = AsciiLowerCase(field);
        if (header != std::vector<std::string>{"profile", "user", "password"}) {
            SayOnStandardError(where + "the first line must be the header profile,user,password\nno copy was written\n");
            return 1;
        }
        for (std::size_t r = 1; r < records.size(); ++r) {
            Order order;
            order.line = records[r].line;
            if (records[r].fields.size() != 3) {
                order.check.errors.push_back("expected 3 fields (profile,user,password), found " +
                                             std::to_string(records[r].fields.size()));
            } else {
                order.key = records[r].fields[0];
                order.userName = records[r].fields[1];
                order.password = records[r].fields[2];
            }
            orders.push_back(order);
        }
    }

    // Every order is checked before anything is written: all copies or none.
    std::map<std::string, std::size_t> names;
    bool refused = false;
    for (Order& order : orders) {
        if (order.check.errors.empty()) order.check = CheckCopyName(order.key, order.userName, order.password, force);
        if (order.check.errors.empty()) {
            const auto earlier = names.find(order.check.fileName);
            if (earlier != names.end()) order.check.errors.push_back("the same copy as line " + std::to_string(earlier->second));
            else names[order.check.fileName] = order.line;
        }
        for (const std::string& warning : order.check.warnings) SayOnStandardError("warning: " + Where(order) + warning + "\n");
        for (const std::string& error : order.check.errors) SayOnStandardError("error: " + Where(order) + error + "\n");
        refused = refused || !order.check.errors.empty();
    }
    // A name taken by something that is no file (a folder) could not be replaced.
    const std::string folder = AbsolutePath(outDir);
    for (const Order& order : orders) {
        struct stat existing;
        const std::string path = folder + "/" + order.check.fileName;
        if (order.check.errors.empty() && lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            SayOnStandardError("error: " + Where(order) + MaskedPath(path) + " is there and is no file: it cannot be replaced\n");
            refused = true;
        }
    }
    if (refused || orders.empty()) {
        SayOnStandardError(std::string(orders.empty() ? "the file lists no copies; " : "") + "no copy was written\n");
        return 1;
    }

    std::string bytes, problem;
    if (!ReadWholeFile(launcher, bytes) || bytes.empty()) {
        SayOnStandardError("error: cannot read the launcher " + launcher + "\n");
        return 1;
    }
    if (!MakeFolder(folder, problem)) {
        SayOnStandardError("error: cannot make the folder " + problem + "\n");
        return 1;
    }
    struct stat folderStatus;
    if (stat(folder.c_str(), &folderStatus) == 0 && (folderStatus.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        SayOnStandardError("warning: other users of this machine can list " + folder +
                           ", and the copies' names hold the passwords (chmod 700 " + folder + ")\n");
    }
    std::map<std::string, std::string> record;
    ReadBuildRecord(bytes, record);
    std::set<std::string> placeholders;
    for (const Order& order : orders) {
        const std::string host = RecordHost(record, order.check.profile->endpoint);
        if (IsPlaceholder(host)) placeholders.insert(host);
    }
    WarnOfCertificateEnd(record);
    for (const std::string& host : placeholders) {
        SayOnStandardError("warning: the server " + host + " is a placeholder of an unconfigured build: copies for it can "
                           "never connect. Set the real servers with ./vorka build -DVORKA_HOST_...=NAME (see the README) "
                           "and issue them again\n");
    }

    // All copies are written under temporary names first, so that a full disk stops the run with
    // none of them in place; only then is each moved to its name.
    std::vector<std::string> temporaries;
    for (const Order& order : orders) {
        std::string temporary;
        if (!WriteTemporary(folder, bytes, kCopyMode, temporary, problem)) {
            SayOnStandardError("error: cannot write " + MaskedPath(folder + "/" + order.check.fileName) + ": " + problem +
                               "\nno copy was written\n");
            for (const std::string& written : temporaries) std::remove(written.c_str());
            return 1;
        }
        temporaries.push_back(temporary);
    }
    std::size_t written = 0;
    for (const Order& order : orders) {
        const std::string path = folder + "/" + order.check.fileName;
        struct stat existing;
        const bool replaces = stat(path.c_str(), &existing) == 0;
        if (!MoveIntoPlace(temporaries[written], folder, order.check.fileName, problem)) {
            SayOnStandardError("error: cannot write " + MaskedPath(path) + ": " + problem + "\n" +
                               (written ? std::to_string(written) + " of " + std::to_string(orders.size()) +
                                              " copies were written before\n"
                                        : std::string()));
            for (std::size_t left = written + 1; left < temporaries.size(); ++left) std::remove(temporaries[left].c_str());
            return 1;
        }
        ++written;
        if (orders.size() == 1) {
            std::cout << path << (replaces ? "   (replaces the earlier copy)" : "") << "\n";
            InspectOptions options;
            UseCurrentBuild(launcher, options);
            DescribeCopy(path, order.check.fileName, bytes, options, std::cout);
        } else {
            std::cout << path << (replaces ? "   (replaced)" : "") << "\n";
        }
    }
    if (orders.size() > 1) std::cout << written << " copies in " << folder << "\n";
    return 0;
}

// Reissuing: every copy of a launcher of ours in the folders and files given is replaced by the
// current build under its own name, so that a renewed certificate or new servers reach every
// customer's copy at once.

// Adds the regular files under PATH (a file, or a folder and its subfolders) to FILES, and
// everything else there (a symbolic link, a pipe) to OTHERS: a link is never followed, as
// replacing through it would change a file elsewhere, and replacing it would break the link.
void CollectFiles(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& others) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        files.push_back(path);  // named as unreadable when it is read
        return;
    }
    if (S_ISREG(status.st_mode)) {
        files.push_back(path);
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        others.push_back(path);
        return;
    }
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Our own temporary names, as an earlier issue or reissue that died may have left them.
        if (name != "." && name != ".." && name.rfind(".vorka-copy-", 0) != 0) names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) CollectFiles(path + "/" + name, files, others);
}

// Who signed a build, as one phrase: the connection files' signer with its end, and the exe's.
std::string SignerText(const std::map<std::string, std::string>& record, const std::string& exe) {
    std::string text = RecordValue(record, "connection_files") == "signed"
                           ? RecordValue(record, "signer") + " until " + RecordValue(record, "signer_not_after")
                           : std::string("unsigned connection files");
    CertificateSummary signer;
    const std::string signature = AuthenticodeSignature(exe);
    if (signature.empty()) text += ", exe unsigned";
    else if (!AuthenticodeSigner(signature, signer)) text += ", exe signature unreadable";
    else if (signer.subject != RecordValue(record, "signer")) text += ", exe signed by " + signer.subject;
    return text;
}

// Whether the build at PATH is signed, over these very bytes, by a certificate still in force. Its
// chain may lead to a root that only the customers' computers trust (a private CA).
bool SignedAndCurrent(const std::map<std::string, std::string>& record, const std::string& exe, const std::string& path) {
    CertificateSummary signer;
    const std::time_t end = ParseSummaryTime(RecordValue(record, "signer_not_after"));
    if (RecordValue(record, "connection_files") != "signed" || !AuthenticodeSigner(AuthenticodeSignature(exe), signer) ||
        end <= std::time(nullptr)) {
        return false;
    }
    const AuthenticodeCheck check = CheckAuthenticode(path, "");
    return check.valid || check.untrustedChain;
}

bool CarriesASignature(const std::map<std::string, std::string>& record, const std::string& exe) {
    return RecordValue(record, "connection_files") == "signed" || !AuthenticodeSignature(exe).empty();
}

// What replacing the copy OLD by the build CURRENT changes, as "; "-joined phrases.
std::string Changes(const std::map<std::string, std::string>& old, const std::string& oldExe,
                    const std::map<std::string, std::string>& current, const std::string& currentExe) {
    std::vector<std::string> changes;
    const std::string oldSigner = SignerText(old, oldExe), newSigner = SignerText(current, currentExe);
    if (oldSigner != newSigner) changes.push_back("signer " + oldSigner + " -> " + newSigner);
    for (const auto& entry : current) {
        const std::string& key = entry.first;
        const std::string before = RecordValue(old, key);
        if (before == entry.second || key.rfind("signer", 0) == 0 || key == "connection_files") continue;
        if (key.rfind("host.", 0) == 0) changes.push_back("server " + before + " -> " + entry.second);
        else if (key == "version") changes.push_back("version " + before + " -> " + entry.second);
        else changes.push_back(key + " " + before + " -> " + entry.second);
    }
    if (changes.empty()) changes.push_back("the same settings, rebuilt");
    std::string text;
    for (const std::string& change : changes) text += (text.empty() ? "" : "; ") + change;
    return text;
}

int Reissue(int argc, char** argv) {
    std::string launcher;
    bool force = false;
    std::vector<std::string> given;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--launcher" && i + 1 < argc) launcher = argv[++i];
        else if (argument == "--force") force = true;
        else if (argument.rfind("--", 0) == 0) return Usage();
        else given.push_back(AbsolutePath(argument));
    }
    std::string current;
    std::map<std::string, std::string> currentRecord;
    if (launcher.empty() || given.empty()) return Usage();
    if (!ReadWholeFile(launcher, current) || !ReadBuildRecord(current, currentRecord)) {
        SayOnStandardError("error: cannot read the current build " + launcher + "\n");
        return 1;
    }
    std::vector<std::string> files, others;
    for (const std::string& path : given) CollectFiles(path, files, others);
    for (const std::string& other : others) {
        std::cout << Printable(MaskedPath(other)) << ": not a regular file (a symbolic link or the like), left alone\n";
    }

    struct Copy {
        std::string path, exe;
        std::map<std::string, std::string> record;
    };
    std::vector<Copy> copies;
    std::size_t notOurs = 0, signedCopies = 0, failed = 0;
    for (const std::string& path : files) {
        Copy copy;
        copy.path = path;
        if (!ReadWholeFile(path, copy.exe)) {
            SayOnStandardError("error: cannot read " + Printable(MaskedPath(path)) + "\n");
            ++failed;
        } else if (!ReadBuildRecord(copy.exe, copy.record)) {
            std::cout << Printable(MaskedPath(path)) << ": not a VORKA launcher, left alone\n";
            ++notOurs;
        } else {
            if (CarriesASignature(copy.record, copy.exe)) ++signedCopies;
            copies.push_back(std::move(copy));
        }
    }
    // A renewal that went wrong must not strip the signatures from every customer's copy.
    if (signedCopies && !SignedAndCurrent(currentRecord, current, launcher) && !force) {
        SayOnStandardError("error: the current build carries no valid signature of a certificate in force (" +
                           SignerText(currentRecord, current) + "), while " + std::to_string(signedCopies) +
                           " of the copies are signed: nothing was replaced. Sign the build, or give --force to replace "
                           "them anyway\n");
        return 1;
    }
    std::size_t replaced = 0, unchanged = 0;
    for (const Copy& copy : copies) {
        if (copy.exe == current) {
            std::cout << Printable(MaskedPath(copy.path)) << ": already the current build\n";
            ++unchanged;
            continue;
        }
        struct stat status;
        std::string problem;
        const std::size_t slash = copy.path.rfind('/');
        if (stat(copy.path.c_str(), &status) != 0 ||
            !WriteCopy(copy.path.substr(0, slash), copy.path.substr(slash + 1), current, problem, status.st_mode & 07777)) {
            if (problem.empty()) problem = std::strerror(errno);
            SayOnStandardError("error: cannot replace " + Printable(MaskedPath(copy.path)) + ": " + problem + "\n");
            ++failed;
            continue;
        }
        std::cout << Printable(MaskedPath(copy.path)) << ": " << Printable(Changes(copy.record, copy.exe, currentRecord, current)) << "\n";
        ++replaced;
    }
    std::cout << replaced << (replaced == 1 ? " copy" : " copies") << " replaced by the current build, " << unchanged
              << " already current, " << notOurs << (notOurs == 1 ? " file" : " files") << " not a launcher";
    if (!others.empty()) std::cout << ", " << others.size() << " not a regular file";
    if (failed) std::cout << ", " << failed << " failed";
    std::cout << "\n";
    WarnOfCertificateEnd(currentRecord);
    return failed ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "profiles") {
        if (argc == 2) return ListProfiles("");
        if (argc == 4 && std::strcmp(argv[2], "--signing") == 0) return ListProfiles(argv[3]);
        return Usage();
    }
    if (command == "issue") return IssueCopies(argc, argv);
    if (command == "inspect") return Inspect(argc, argv);
    if (command == "reissue") return Reissue(argc, argv);
    if (command == "expected-file") return ExpectedFile(argc, argv);
    if (command == "masked-path" && argc == 3) {
        std::cout << MaskedPath(argv[2]) << "\n";
        return 0;
    }
    if (command == "certificate-end" && argc == 3) {
        std::string exe;
        std::map<std::string, std::string> record;
        if (ReadWholeFile(argv[2], exe) && ReadBuildRecord(exe, record)) WarnOfCertificateEnd(record);
        return 0;
    }
    if (command == "password-forms" && argc == 3) {
        for (const std::string& form : PasswordForms(argv[2])) std::cout << form << "\n";
        return 0;
    }
    return Usage();
}
