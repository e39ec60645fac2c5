// The provider's tool: lists the profiles as built, issues customers' copies of the launcher and
// tells what a copy will do.
//   vorka-provider profiles [--signing SUMMARY]   (SUMMARY: left by a build that signs, or missing)
//   vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force]   (PASSWORD "-": stdin)
//   vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force]
//   vorka-provider inspect FILE.exe...
//   vorka-provider reissue --launcher EXE [--force] DIR|FILE...
//   vorka-provider expected-file FILE.exe   (the 56 lines the copy should write, Windows-1251)
//   vorka-provider certificate-end FILE.exe   (warns when the certificate of its build ends soon)
// ./vorka runs it with absolute paths; its usage is that of ./vorka.
#include "connection_file/connection_file.h"
#include "copy_name.h"
#include "csv.h"
#include "launch_name_text.h"
#include "launcher/launch_name.h"
#include "launcher_file.h"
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

const char kIssueUsage[] =
    "usage: ./vorka issue KEY USER PASSWORD [--out DIR] [--force]   (PASSWORD -: read it from standard input)\n"
    "       ./vorka issue --from FILE.csv [--out DIR] [--force]     (columns profile,user,password)\n";

int UsageError(const std::string& problem) {
    std::cerr << "./vorka issue: " << problem << "\n" << kIssueUsage;
    return 2;
}

int Usage() {
    std::cerr << "usage: vorka-provider profiles [--signing SUMMARY]\n"
                 "       vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force]\n"
                 "       vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force]\n"
                 "       vorka-provider inspect FILE.exe...\n"
                 "       vorka-provider reissue --launcher EXE [--force] DIR|FILE...\n"
                 "       vorka-provider expected-file FILE.exe\n";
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
        std::cerr << "Password: " << std::flush;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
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
    if (!warning.empty()) std::cerr << "warning: " << warning << "\n";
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
        std::cout << "\nConnection files: unsigned. The Remote Desktop client shows \"Unknown publisher\" and leaves\n"
                     "  drives, printers and clipboard unticked; the README tells how to sign them.\n";
        return;
    }
    std::cout << "\nConnection files: signed by " << summary.at("subject") << "\n"
              << "  issued by " << summary.at("issuer") << ", valid until " << summary.at("not_after") << "\n"
              << "  SHA-1    " << summary.at("sha1") << "\n"
              << "  SHA-256  " << summary.at("sha256") << "\n"
              << "  Customers' administrators trust the publisher with dist/vorka-trust-publisher.cmd.\n";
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

// Writes the copy under a short temporary name in its folder (a long customer's name plus a
// suffix could pass the file system's limit) and renames it into place, so that a failure
// leaves nothing behind and no half-written copy can be handed out.
bool WriteCopy(const std::string& folder, const std::string& name, const std::string& bytes, std::string& problem,
               mode_t mode = kCopyMode) {
    std::string temporary = folder + "/.vorka-copy-XXXXXX";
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
    const std::string path = folder + "/" + name;
    if (!problem.empty() || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (problem.empty()) problem = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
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

// What a copy named NAME (UTF-8) with the bytes EXE will do, as the launcher reads its name on a
// Windows-1251 system, with the servers built into it. Returns false for a file that is no
// launcher of ours.
bool DescribeCopy(const std::string& name, const std::string& exe, std::ostream& out) {
    std::map<std::string, std::string> record;
    if (!ReadBuildRecord(exe, record)) return false;
    const LaunchName read = ReadLaunchNameAsLauncher(name);
    const ProductProfile* row = FindProfile(read.profileKey);
    const bool accepted = row && !read.userName.empty() && !read.password.empty();
    out << Label("profile") << read.profileKey << "\n"
        << Label("user name") << read.userName << "\n"
        << Label("password") << (read.password.empty() ? "(none)" : std::string("********")) << "\n";
    if (!accepted) {
        out << "  the launcher shows \"Пожалуйста не переименовывайте файл!\" and does nothing else: the name "
               "carries no known profile key, user name and password\n";
    } else {
        const std::string displayName = Cp1251ToUtf8(row->displayName);
        const std::string host = RecordHost(record, row->endpoint);
        out << Label("display name") << displayName << "   (the desktop file \"" << displayName << ".rdp\")\n"
            << Label("server") << host << (IsPlaceholder(host) ? "   (a placeholder: this copy can never connect)" : "") << "\n"
            << Label("port") << row->port << "\n"
            << Label("alias") << row->alias << "\n";
    }
    out << Label("build") << RecordValue(record, "version") << "; MSProject Online files: Kazakh online server "
        << RecordValue(record, "switch.AddProjectShortcutKz") << ", Ukrainian server " << RecordValue(record, "switch.AddProjectShortcutUa")
        << "\n";
    CertificateSummary signer;
    const std::string signature = AuthenticodeSignature(exe);
    if (signature.empty()) out << Label("exe") << "unsigned\n";
    else if (AuthenticodeSigner(signature, signer)) out << Label("exe") << "signed by " << signer.subject << "\n";
    else out << Label("exe") << "carries a signature that cannot be read\n";
    if (RecordValue(record, "connection_files") == "signed") {
        out << Label("connection file") << "signed by " << RecordValue(record, "signer") << ", valid until " << RecordValue(record, "signer_not_after")
            << "\n" << Label("") << "SHA-1 " << RecordValue(record, "signer_sha1") << "\n";
    } else {
        out << Label("connection file") << "unsigned (the client shows \"Unknown publisher\")\n";
    }
    return true;
}

int Inspect(int argc, char** argv) {
    if (argc < 3) return Usage();
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = AbsolutePath(argv[i]);
        std::string exe;
        if (!ReadWholeFile(path, exe)) {
            std::cerr << "vorka inspect: cannot read " << path << "\n";
            status = 1;
            continue;
        }
        const std::string name = path.substr(path.rfind('/') + 1);
        std::ostringstream description;
        if (!DescribeCopy(name, exe, description)) {
            std::cerr << "vorka inspect: " << path << " is not a VORKA launcher (it carries no build record)\n";
            status = 1;
            continue;
        }
        std::cout << MaskedPath(path) << "\n" << description.str();
        std::map<std::string, std::string> record;
        if (ReadBuildRecord(exe, record)) WarnOfCertificateEnd(record);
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
            std::cerr << "error: cannot read " << AbsolutePath(from) << "\n";
            return 1;
        }
        if (!ParseCsv(text, records, problem)) {
            std::cerr << "error: " << AbsolutePath(from) << ": " << problem << "\nno copy was written\n";
            return 1;
        }
        if (records.empty() || records[0].fields != std::vector<std::string>{"profile", "user", "password"}) {
            std::cerr << "error: " << AbsolutePath(from) << ": the first line must be the header profile,user,password\n"
                      << "no copy was written\n";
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
        for (const std::string& warning : order.check.warnings) std::cerr << "warning: " << Where(order) << warning << "\n";
        for (const std::string& error : order.check.errors) std::cerr << "error: " << Where(order) << error << "\n";
        refused = refused || !order.check.errors.empty();
    }
    if (refused || orders.empty()) {
        std::cerr << (orders.empty() ? "the file lists no copies; " : "") << "no copy was written\n";
        return 1;
    }

    std::string bytes, problem;
    if (!ReadWholeFile(launcher, bytes) || bytes.empty()) {
        std::cerr << "error: cannot read the launcher " << launcher << "\n";
        return 1;
    }
    const std::string folder = AbsolutePath(outDir);
    if (!MakeFolder(folder, problem)) {
        std::cerr << "error: cannot make the folder " << problem << "\n";
        return 1;
    }
    struct stat folderStatus;
    if (stat(folder.c_str(), &folderStatus) == 0 && (folderStatus.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::cerr << "warning: other users of this machine can list " << folder
                  << ", and the copies' names hold the passwords (chmod 700 " << folder << ")\n";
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
        std::cerr << "warning: the server " << host << " is a placeholder of an unconfigured build: copies for it can "
                     "never connect. Set the real servers with ./vorka build -DVORKA_HOST_...=NAME (see the README) "
                     "and issue them again\n";
    }

    std::size_t written = 0;
    for (const Order& order : orders) {
        const std::string path = folder + "/" + order.check.fileName;
        struct stat existing;
        const bool replaces = stat(path.c_str(), &existing) == 0;
        if (!WriteCopy(folder, order.check.fileName, bytes, problem)) {
            std::cerr << "error: cannot write " << MaskedPath(path) << ": " << problem << "\n";
            if (written) std::cerr << written << " of " << orders.size() << " copies were written before\n";
            return 1;
        }
        ++written;
        if (orders.size() == 1) {
            std::cout << path << (replaces ? "   (replaces the earlier copy)" : "") << "\n";
            DescribeCopy(order.check.fileName, bytes, std::cout);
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

// Adds the regular files under PATH (a file, or a folder and its subfolders) to FILES.
void CollectFiles(const std::string& path, std::vector<std::string>& files) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        files.push_back(path);  // named as unreadable when it is read
        return;
    }
    if (S_ISREG(status.st_mode)) {
        files.push_back(path);
        return;
    }
    if (!S_ISDIR(status.st_mode)) return;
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
    for (const std::string& name : names) CollectFiles(path + "/" + name, files);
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

// Whether a build carries a signature a customer's Windows can take: the exe's and the
// connection files', by a certificate that has not ended.
bool SignedAndCurrent(const std::map<std::string, std::string>& record, const std::string& exe) {
    CertificateSummary signer;
    const std::time_t end = ParseSummaryTime(RecordValue(record, "signer_not_after"));
    return RecordValue(record, "connection_files") == "signed" && AuthenticodeSigner(AuthenticodeSignature(exe), signer) &&
           end > std::time(nullptr);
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
        std::cerr << "error: cannot read the current build " << launcher << "\n";
        return 1;
    }
    std::vector<std::string> files;
    for (const std::string& path : given) CollectFiles(path, files);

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
            std::cerr << "error: cannot read " << MaskedPath(path) << "\n";
            ++failed;
        } else if (!ReadBuildRecord(copy.exe, copy.record)) {
            std::cout << MaskedPath(path) << ": not a VORKA launcher, left alone\n";
            ++notOurs;
        } else {
            if (CarriesASignature(copy.record, copy.exe)) ++signedCopies;
            copies.push_back(std::move(copy));
        }
    }
    // A renewal that went wrong must not strip the signatures from every customer's copy.
    if (signedCopies && !SignedAndCurrent(currentRecord, current) && !force) {
        std::cerr << "error: the current build carries no signature of a certificate in force (" << SignerText(currentRecord, current)
                  << "), while " << signedCopies << " of the copies are signed: nothing was replaced. Sign the build, "
                  << "or give --force to replace them anyway\n";
        return 1;
    }
    std::size_t replaced = 0, unchanged = 0;
    for (const Copy& copy : copies) {
        if (copy.exe == current) {
            std::cout << MaskedPath(copy.path) << ": already the current build\n";
            ++unchanged;
            continue;
        }
        struct stat status;
        std::string problem;
        const std::size_t slash = copy.path.rfind('/');
        if (stat(copy.path.c_str(), &status) != 0 ||
            !WriteCopy(copy.path.substr(0, slash), copy.path.substr(slash + 1), current, problem, status.st_mode & 07777)) {
            std::cerr << "error: cannot replace " << MaskedPath(copy.path) << ": " << (problem.empty() ? std::strerror(errno) : problem) << "\n";
            ++failed;
            continue;
        }
        std::cout << MaskedPath(copy.path) << ": " << Changes(copy.record, copy.exe, currentRecord, current) << "\n";
        ++replaced;
    }
    std::cout << replaced << (replaced == 1 ? " copy" : " copies") << " replaced by the current build, " << unchanged
              << " already current, " << notOurs << (notOurs == 1 ? " file" : " files") << " not a launcher";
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
    if (command == "certificate-end" && argc == 3) {
        std::string exe;
        std::map<std::string, std::string> record;
        if (ReadWholeFile(argv[2], exe) && ReadBuildRecord(exe, record)) WarnOfCertificateEnd(record);
        return 0;
    }
    return Usage();
}
