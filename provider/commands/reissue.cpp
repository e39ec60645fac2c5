// vorka-provider reissue --launcher EXE [--force] DIR|FILE|-...   (-: the names on standard input)
// Every copy of a launcher of ours in the folders and files given is replaced by the current
// build under its own name, so that a renewed certificate or new servers reach every customer's
// copy at once.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "provider/build_record.h"
#include "provider/copy_description.h"
#include "provider/copy_files.h"
#include "provider/copy_list.h"
#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"
#include "signing/authenticode.h"
#include "signing/connection_file_signing.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Who signed a build, as one phrase: the connection files' signer with its end, and the exe's
// when it is another.
std::string SignerText(const std::map<std::string, std::string>& record, const std::string& exe) {
    std::string text = RecordValue(record, "connection_files") == "signed"
                           ? RecordValue(record, "signer") + " until " + RecordValue(record, "signer_not_after")
                           : std::string("unsigned connection files");
    CertificateSummary signer;
    const std::string signature = AuthenticodeSignature(exe);
    if (signature.empty()) text += ", exe unsigned";
    else if (!AuthenticodeSigner(signature, signer)) text += ", exe signature unreadable";
    else if (signer.sha1 != RecordValue(record, "signer_sha1")) text += ", exe signed by " + signer.subject;
    return text;
}

// Whether the build at PATH is signed, over these very bytes, by a certificate still in force. Its
// chain may lead to a root that only the customers' computers trust (a private CA). PROBLEM says
// what osslsigncode found wrong with a signature it does not accept.
bool SignedAndCurrent(const std::map<std::string, std::string>& record, const std::string& exe, const std::string& path,
                      std::string& problem) {
    CertificateSummary signer;
    const std::time_t end = std::min(ParseSummaryTime(RecordValue(record, "signer_not_after")),
                                     ParseSummaryTime(ExeSignerValue(record, "_not_after")));
    if (RecordValue(record, "connection_files") != "signed" || !AuthenticodeSigner(AuthenticodeSignature(exe), signer) ||
        end <= std::time(nullptr)) {
        return false;
    }
    const AuthenticodeCheck check = CheckSignedExe(path, exe, "");
    if (check.valid || check.untrustedChain) return true;
    problem = check.problem;
    return false;
}

bool CarriesASignature(const std::map<std::string, std::string>& record, const std::string& exe) {
    return RecordValue(record, "connection_files") == "signed" || !AuthenticodeSignature(exe).empty();
}

// The connection files' signer of a build, from its record: "CN=... until 2027-01-23", or "unsigned".
std::string FilesSignerPhrase(const std::map<std::string, std::string>& record) {
    return RecordValue(record, "connection_files") == "signed"
               ? RecordValue(record, "signer") + " until " + DayOf(RecordValue(record, "signer_not_after"))
               : std::string("unsigned");
}

// "WHAT A until D1 -> B until D2", or for a certificate renewed under the same name, "WHAT A renewed:
// until D1 -> D2".
std::string SignerChange(const std::string& what, const std::string& before, const std::string& after) {
    const std::string until = " until ";
    const std::string::size_type b = before.rfind(until), a = after.rfind(until);
    if (b != std::string::npos && a != std::string::npos && before.compare(0, b, after, 0, a) == 0) {
        return what + " " + before.substr(0, b) + " renewed: until " + before.substr(b + until.size()) + " -> " +
               after.substr(a + until.size());
    }
    return what + " " + before + " -> " + after;
}

// The build record's other fields in words.
std::string FieldName(const std::string& key) {
    if (key.rfind("host.", 0) == 0) return "server";
    if (key == "switch.AddProjectShortcutKz") return "MSProject Online file of the Kazakh online server";
    if (key == "switch.AddProjectShortcutUa") return "MSProject Online file of the Ukrainian server";
    return key;
}

// What replacing the copy OLD by the build CURRENT changes, as "; "-joined phrases: the signers
// with the days their certificates end, the servers, the version, the switches.
std::string Changes(const std::map<std::string, std::string>& old, const std::string& oldExe,
                    const std::map<std::string, std::string>& current, const std::string& currentExe) {
    std::vector<std::string> changes;
    CertificateSummary oldSigner, newSigner;
    const std::string filesBefore = FilesSignerPhrase(old), filesAfter = FilesSignerPhrase(current);
    const std::string exeBefore = ExeSignerPhrase(oldExe, oldSigner), exeAfter = ExeSignerPhrase(currentExe, newSigner);
    const bool filesChanged = filesBefore != filesAfter || RecordValue(old, "signer_sha1") != RecordValue(current, "signer_sha1");
    const bool exeChanged = exeBefore != exeAfter || oldSigner.sha1 != newSigner.sha1;
    if (filesBefore == exeBefore && filesAfter == exeAfter) {
        // One certificate signs both, before and after.
        if (filesChanged || exeChanged) changes.push_back(SignerChange("signer", filesBefore, filesAfter));
    } else {
        if (filesChanged) changes.push_back(SignerChange("connection files' signer", filesBefore, filesAfter));
        if (exeChanged) changes.push_back(SignerChange("exe signer", exeBefore, exeAfter));
    }
    for (const auto& entry : current) {
        const std::string& key = entry.first;
        const std::string before = RecordValue(old, key);
        if (before == entry.second || key.rfind("signer", 0) == 0 || key.rfind("exe_signer", 0) == 0 || key == "connection_files") {
            continue;
        }
        changes.push_back(FieldName(key) + " " + before + " -> " + entry.second);
    }
    if (changes.empty()) changes.push_back("the same settings, rebuilt");
    std::string text;
    for (const std::string& change : changes) text += (text.empty() ? "" : "; ") + change;
    return text;
}

}  // namespace

int RunReissue(int argc, char** argv) {
    std::string launcher;
    bool force = false;
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--launcher" && i + 1 < argc) launcher = argv[++i];
        else if (argument == "--force") force = true;
        else if (argument.rfind("--", 0) == 0) return Usage();
        else arguments.push_back(argument);
    }
    const std::vector<std::string> given = CopyPaths(arguments, std::cin);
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
        } else if (IsHelperRecord(copy.record)) {
            std::cout << Printable(MaskedPath(path)) << ": the customer's helper vorka-trust.exe, no customer's copy, left alone\n";
            ++notOurs;
        } else {
            if (CarriesASignature(copy.record, copy.exe)) ++signedCopies;
            copies.push_back(std::move(copy));
        }
    }
    // A renewal that went wrong must not strip the signatures from every customer's copy.
    std::string signatureProblem;
    if (signedCopies && !SignedAndCurrent(currentRecord, current, launcher, signatureProblem) && !force) {
        SayOnStandardError("error: the current build carries no valid signature of a certificate in force (" +
                           SignerText(currentRecord, current) + (signatureProblem.empty() ? "" : "; exe: " + signatureProblem) + "), while " +
                           std::to_string(signedCopies) +
                           " of the copies are signed: nothing was replaced. Sign the build, or give --force to replace "
                           "them anyway\n");
        return 1;
    }
    std::size_t replaced = 0, unchanged = 0;
    // The connection files' signers of the copies replaced, where they are not the current build's.
    std::map<std::string, std::string> earlierSigners;  // SHA-1, subject
    for (const Copy& copy : copies) {
        if (SameBuild(copy.exe, current)) {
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
        if (RecordValue(copy.record, "connection_files") == "signed" &&
            RecordValue(copy.record, "signer_sha1") != RecordValue(currentRecord, "signer_sha1")) {
            earlierSigners[RecordValue(copy.record, "signer_sha1")] = RecordValue(copy.record, "signer");
        }
    }
    std::cout << replaced << (replaced == 1 ? " copy" : " copies") << " replaced by the current build, " << unchanged
              << " already current, " << notOurs << (notOurs == 1 ? " file" : " files") << " not a launcher";
    if (!others.empty()) std::cout << ", " << others.size() << " not a regular file";
    if (failed) std::cout << ", " << failed << " failed";
    std::cout << "\n";
    if (RecordValue(currentRecord, "connection_files") == "signed") {
        for (const auto& earlier : earlierSigners) {
            WarnOfSignerChange(earlier.second, earlier.first, RecordValue(currentRecord, "signer"),
                               RecordValue(currentRecord, "signer_sha1"));
        }
    }
    WarnOfCertificateEnd(currentRecord);
    return failed ? 1 : 0;
}
