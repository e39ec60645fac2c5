// The provider's tool: lists the profiles as built and issues customers' copies of the launcher.
//   vorka-provider profiles [--signing SUMMARY]   (SUMMARY: left by a build that signs, or missing)
//   vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR]   (PASSWORD "-": from stdin)
#include "copy_name.h"
#include "text_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: vorka-provider profiles [--signing SUMMARY]\n"
                 "       vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR]\n";
    return 2;
}

// Reads the password from standard input, without echo on a terminal, so that it stays out of
// the shell's history and the process list.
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

// The summary the build leaves when it signs the connection files: NAME=VALUE lines.
std::map<std::string, std::string> ReadSigningSummary(const std::string& path) {
    std::map<std::string, std::string> summary;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) summary[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return summary;
}

void ShowSigning(const std::string& summaryPath) {
    const std::map<std::string, std::string> summary = ReadSigningSummary(summaryPath);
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

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return in.good() || in.eof();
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

// Writes the copy next to its final name and renames it into place, so that a failure leaves
// nothing behind and no half-written copy can be handed out.
bool WriteCopy(const std::string& path, const std::string& bytes, std::string& problem) {
    const std::string temporary = path + ".partial";
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCopyMode);
    if (out < 0) {
        problem = std::strerror(errno);
        return false;
    }
    // A leftover of an earlier attempt keeps its mode through O_CREAT: set it.
    bool written = fchmod(out, kCopyMode) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t step = write(out, bytes.data() + done, bytes.size() - done);
        if (step < 0 && errno == EINTR) continue;
        written = step > 0;
        if (written) done += static_cast<std::size_t>(step);
    }
    written = written && fsync(out) == 0;
    if (!written) problem = std::strerror(errno);
    if (close(out) != 0 && written) problem = std::strerror(errno);
    if (!problem.empty() || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (problem.empty()) problem = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int IssueCopy(int argc, char** argv) {
    if (argc < 5) return Usage();
    const std::string key = argv[2], userName = argv[3];
    const std::string password = std::strcmp(argv[4], "-") == 0 ? ReadPassword() : argv[4];
    std::string launcher, outDir = "dist";
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc) launcher = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) outDir = argv[++i];
        else return Usage();
    }
    if (launcher.empty()) return Usage();

    const CopyNameCheck check = CheckCopyName(key, userName, password);
    for (const std::string& warning : check.warnings) std::cerr << "warning: " << warning << "\n";
    if (!check.errors.empty()) {
        for (const std::string& error : check.errors) std::cerr << "error: " << error << "\n";
        std::cerr << "no copy was written\n";
        return 1;
    }

    std::string bytes;
    if (!ReadFile(launcher, bytes) || bytes.empty()) {
        std::cerr << "error: cannot read the launcher " << launcher << "\n";
        return 1;
    }
    const std::string path = outDir + "/" + check.fileName;
    std::string problem;
    if (!MakeFolder(outDir, problem)) {
        std::cerr << "error: cannot make the folder " << problem << "\n";
        return 1;
    }
    struct stat folder;
    if (stat(outDir.c_str(), &folder) == 0 && (folder.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::cerr << "warning: other users of this machine can list " << outDir
                  << ", and the copies' names hold the passwords (chmod 700 " << outDir << ")\n";
    }
    if (!WriteCopy(path, bytes, problem)) {
        std::cerr << "error: cannot write " << path << ": " << problem << "\n";
        return 1;
    }

    const ProductProfile& row = *check.profile;
    const std::string displayName = Cp1251ToUtf8(row.displayName);
    std::cout << path << "\n"
              << "  display name  " << displayName << "   (the desktop file \"" << displayName << ".rdp\")\n"
              << "  host          " << HostOf(row.endpoint) << "\n"
              << "  port          " << row.port << "\n"
              << "  alias         " << row.alias << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "profiles") == 0) {
        if (argc == 2) return ListProfiles("");
        if (argc == 4 && std::strcmp(argv[2], "--signing") == 0) return ListProfiles(argv[3]);
        return Usage();
    }
    if (argc >= 2 && std::strcmp(argv[1], "issue") == 0) return IssueCopy(argc, argv);
    return Usage();
}
