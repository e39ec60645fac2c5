// vorka-provider remember-signer SIGNER SIGNERS: after a signed build has succeeded, adds its
// connection files' signer (the one line in SIGNER) to the clone's
// list of the signers its builds have used (SIGNERS), last, and warns when it is not the signer
// of the build before: the administrators who pinned that one must pin this one.
// Lines: "SHA1 SHA256 NOT_AFTER SUBJECT".
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "provider/build_record.h"
#include "provider/terminal_output.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string Sha1Of(const std::string& line) { return line.substr(0, line.find(' ')); }

// The subject: what follows the thumbprints and the date as openssl prints it ("Dec  8 10:00:00
// 2027 GMT", a day below 10 after two spaces).
std::string SubjectOf(const std::string& line) {
    const std::string end = " GMT ";
    const std::size_t at = line.find(end);
    return at == std::string::npos ? std::string() : line.substr(at + end.size());
}

}  // namespace

int RunRememberSigner(int argc, char** argv) {
    if (argc != 4) return Usage();
    std::string signerText, known;
    const std::vector<std::string> signer = ReadWholeFile(argv[2], signerText) ? Lines(signerText) : std::vector<std::string>();
    if (signer.size() != 1) {
        SayOnStandardError(std::string("error: ") + argv[2] + " holds no signer's line\n");
        return 1;
    }
    const std::string& current = signer.front();
    ReadWholeFile(argv[3], known);  // none yet: the first signed build of this clone
    std::string kept;
    const std::vector<std::string> lines = Lines(known);
    for (const std::string& line : lines) {
        if (Sha1Of(line) != Sha1Of(current)) kept += line + "\n";
    }
    if (!lines.empty() && Sha1Of(lines.back()) != Sha1Of(current)) {
        WarnOfSignerChange(SubjectOf(lines.back()), Sha1Of(lines.back()), SubjectOf(current), Sha1Of(current));
    }
    // Already the last: nothing is written, so that a build with nothing to do writes nothing.
    if (known == kept + current + "\n") return 0;
    const std::string temporary = std::string(argv[3]) + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kept << current << "\n";
        if (!out.flush()) {
            SayOnStandardError("error: cannot write " + temporary + "\n");
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[3]) != 0) {
        SayOnStandardError(std::string("error: cannot write ") + argv[3] + "\n");
        return 1;
    }
    return 0;
}
