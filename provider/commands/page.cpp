// vorka-provider page --launcher EXE --trust-tool EXE --page-files DIR --out DIR
// Writes the download page: a static folder any web server serves, from which customers save
// their own copies of the build (the page puts the name together in the browser). The launcher
// goes in under a name that carries its SHA-256, so that it can be cached forever; the build's
// description, which names it, goes in last. Every file is renamed into place, so a reader never
// sees half of one, and a download that began before a renewal finishes with the launcher it
// began with: the exe the previous description named stays until the next run.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "launcher/product_profiles.h"
#include "provider/build_record.h"
#include "provider/copy_files.h"
#include "provider/terminal_output.h"
#include "provider/text_encoding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char kPageUsage[] = "usage: ./vorka page --out DIR\n";
// The page's own files, as the project keeps them in its folder page/.
const char* const kPageFiles[] = {"index.html", "page.js", "page.css"};
const char kDescription[] = "build.json";
const char kLauncherPrefix[] = "vorka-launcher-";
const char kTrustTool[] = "vorka-trust.exe";
// What a web server's user reads; nothing in the folder is secret.
const mode_t kServedMode = 0644;
const mode_t kServedFolderMode = 0755;

int Fail(const std::string& problem) {
    SayOnStandardError("error: " + problem + "\n");
    return 1;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// UTF-8 text as a JSON string.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// The characters of Windows-1251's bytes 0x80 to 0xFF (the lower half is ASCII), from the same
// conversion the provider's checks use, as a script that the page's check of the name reads.
std::string Windows1251Script() {
    std::string characters;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string utf8 = Cp1251ToUtf8(std::string(1, static_cast<char>(byte)));
        if (utf8.size() > 1 && IsValidUtf8(utf8)) characters += utf8;  // 0x98 holds no character
    }
    return "// Written by ./vorka page: the characters of Windows-1251 beyond ASCII, which the launcher's\n"
           "// code page holds.\n"
           "\"use strict\";\n"
           "const windows1251Characters = " + JsonString(characters) + ";\n";
}

std::string Description(const std::string& version, const std::string& launcherName, const std::string& launcher) {
    std::string json = "{\n  \"version\": " + JsonString(version) + ",\n  \"launcher\": {\"file\": " +
                       JsonString(launcherName) + ", \"size\": " + std::to_string(launcher.size()) +
                       ", \"sha256\": " + JsonString(Sha256Hex(launcher)) + "},\n  \"trust_tool\": " +
                       JsonString(kTrustTool) + ",\n  \"profiles\": [\n";
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        json += std::string("    {\"key\": ") + JsonString(ProfileTable[i].key) + ", \"display_name\": " +
                JsonString(Cp1251ToUtf8(ProfileTable[i].displayName)) + "}" + (i + 1 < ProfileCount ? ",\n" : "\n");
    }
    return json + "  ]\n}\n";
}

// Whether NAME is a launcher the page command put in a folder: vorka-launcher-<SHA-256>.exe.
bool IsServedLauncher(const std::string& name) {
    const std::size_t prefix = sizeof kLauncherPrefix - 1;
    if (name.size() != prefix + 64 + 4 || name.compare(0, prefix, kLauncherPrefix) != 0 ||
        name.compare(name.size() - 4, 4, ".exe") != 0) {
        return false;
    }
    return name.find_first_not_of("0123456789abcdef", prefix) == prefix + 64;
}

// The launcher the folder's description names, or "".
std::string DescribedLauncher(const std::string& folder) {
    std::string text;
    if (!ReadWholeFile(folder + "/" + kDescription, text)) return "";
    const std::string key = "\"file\": \"";
    const std::size_t start = text.find(key);
    if (start == std::string::npos) return "";
    const std::string name = text.substr(start + key.size(), sizeof kLauncherPrefix - 1 + 64 + 4);
    return IsServedLauncher(name) ? name : "";
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) names.push_back(entry->d_name);
        closedir(listing);
    }
    return names;
}

// Writes NAME into the folder under a temporary name first and renames it into place, unless it
// holds these bytes already.
bool Serve(const std::string& folder, const std::string& name, const std::string& bytes, std::string& problem) {
    std::string present;
    if (ReadWholeFile(folder + "/" + name, present) && present == bytes) return true;
    if (WriteCopy(folder, name, bytes, problem, kServedMode)) return true;
    problem = folder + "/" + name + ": " + problem;
    return false;
}

}  // namespace

int RunPage(int argc, char** argv) {
    std::string launcherPath, trustPath, pageFiles, out;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string* value = argument == "--launcher"     ? &launcherPath
                             : argument == "--trust-tool" ? &trustPath
                             : argument == "--page-files" ? &pageFiles
                             : argument == "--out"        ? &out
                                                          : nullptr;
        if (!value || i + 1 >= argc) {
            SayOnStandardError("./vorka page: " + (value ? argument + " needs a value" : "unknown argument " + argument) +
                               "\n" + kPageUsage);
            return 2;
        }
        *value = argv[++i];
    }
    if (launcherPath.empty() || trustPath.empty() || pageFiles.empty()) return Usage();
    if (out.empty()) {
        SayOnStandardError(std::string("./vorka page: --out DIR is needed: the folder the web server serves\n") + kPageUsage);
        return 2;
    }
    const std::string folder = AbsolutePath(out);

    std::string launcher, trustTool;
    std::map<std::string, std::string> record;
    if (!ReadWholeFile(launcherPath, launcher) || !ReadBuildRecord(launcher, record)) {
        return Fail("cannot read the build's launcher " + launcherPath);
    }
    if (!ReadWholeFile(trustPath, trustTool)) return Fail("cannot read the build's " + trustPath);
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : kPageFiles) {
        std::string bytes;
        if (!ReadWholeFile(pageFiles + "/" + name, bytes)) return Fail("cannot read the page's " + pageFiles + "/" + name);
        files.emplace_back(name, bytes);
    }
    files.emplace_back("windows-1251.js", Windows1251Script());
    files.emplace_back(kTrustTool, trustTool);

    std::string problem;
    if (!MakeFolder(folder, problem, kServedFolderMode)) return Fail("cannot make the folder " + problem);
    // One run at a time in a folder; the lock is the web server's to refuse (a dot file).
    const int lock = open((folder + "/.vorka-page.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return Fail("cannot lock " + folder + "/.vorka-page.lock");
    // Temporary files of a run that died.
    for (const std::string& name : FolderEntries(folder)) {
        if (name.compare(0, 12, ".vorka-copy-") == 0) std::remove((folder + "/" + name).c_str());
    }

    const std::string launcherName = kLauncherPrefix + Sha256Hex(launcher) + ".exe";
    const std::string earlier = DescribedLauncher(folder);
    files.emplace_back(launcherName, launcher);
    files.emplace_back(kDescription, Description(RecordValue(record, "version"), launcherName, launcher));
    for (const auto& file : files) {
        if (!Serve(folder, file.first, file.second, problem)) return Fail("cannot write " + problem);
    }
    // The launchers of earlier runs go, but for the one the page offered until now.
    std::set<std::string> removed;
    for (const std::string& name : FolderEntries(folder)) {
        if (IsServedLauncher(name) && name != launcherName && name != earlier &&
            std::remove((folder + "/" + name).c_str()) == 0) {
            removed.insert(name);
        }
    }

    std::cout << folder << ": the download page of build " << RecordValue(record, "version") << "\n"
              << "  " << Label("launcher") << launcherName << " (" << launcher.size() << " bytes)\n"
              << "  " << Label("trust tool") << kTrustTool << "\n";
    if (!earlier.empty() && earlier != launcherName) {
        std::cout << "  " << Label("earlier") << earlier << ", kept for downloads that began before; removed at the next run\n";
    }
    for (const std::string& name : removed) std::cout << "  " << Label("removed") << name << "\n";
    std::string placeholders;
    for (const ServerEndpoint endpoint : std::vector<ServerEndpoint>(Endpoints, Endpoints + EndpointCount)) {
        const std::string host = RecordHost(record, endpoint);
        if (IsPlaceholder(host)) placeholders += (placeholders.empty() ? "" : ", ") + host;
    }
    if (!placeholders.empty()) {
        SayOnStandardError("warning: the build's servers are placeholders of an unconfigured build (" + placeholders +
                           "): copies from this page can never connect. Set the real servers with ./vorka build "
                           "-DVORKA_HOST_...=NAME (see the README) and write the page again\n");
    }
    WarnOfCertificateEnd(record);
    return 0;
}
