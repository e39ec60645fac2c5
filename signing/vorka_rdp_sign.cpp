// Signs the launcher's connection files when it is built, and checks a signed file.
//   vorka-rdp-sign sign --certificate CHAIN.pem --key KEY [--pkcs11-module MODULE] [--settings PREFIX]
//                       --host-ua H --host-ru H --host-ru-online H --host-kz H --host-kz-online H
//                       --out SIGNATURES.cpp --summary SUMMARY
//   vorka-rdp-sign verify FILE.rdp [--trust ROOTS.pem] [--text TEXT] [--der SIGNATURE.der]
// PREFIX names the settings the certificate and key come from, for the refusals: VORKA_SIGN (the
// default; the programs' signer) or VORKA_RDP_SIGN (a signer of the connection files' own). The
// key's password or the token's PIN comes from the environment variable PREFIX_KEY_PASSWORD, or
// VORKA_SIGN_KEY_PASSWORD when that is empty or unset (one PIN for two keys on one token); it
// never appears on a command line. It logs in to a token through the login guard beside it
// (vorka-login-guard.so, or the one VORKA_LOGIN_GUARD names), which keeps the refused PINs in the
// file VORKA_REFUSED_LOGINS when that is set.
#include "built_launcher/launcher_file.h"
#include "common/standard_error.h"
#include "connection_file/connection_file.h"
#include "connection_file_signing.h"
#include "launcher/product_profiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

int Usage() {
    SayOnStandardError("usage: vorka-rdp-sign sign --certificate CHAIN.pem --key KEY [--pkcs11-module MODULE] [--settings PREFIX]\n"
                       "                           --host-ua H --host-ru H --host-ru-online H --host-kz H --host-kz-online H\n"
                       "                           --out SIGNATURES.cpp --summary SUMMARY\n"
                       "       vorka-rdp-sign verify FILE.rdp [--trust ROOTS.pem] [--text TEXT] [--der SIGNATURE.der]\n");
    return 2;
}

// Writes beside the final name and renames into place: a failed build leaves no half file.
bool WriteFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// A C++ string literal of ASCII text; CR and LF written as escapes.
std::string Literal(const std::string& text) {
    std::string literal = "\"";
    for (const char c : text) {
        if (c == '\r') literal += "\\r";
        else if (c == '\n') literal += "\\n\"\n        \"";
        else if (c == '"' || c == '\\') literal += std::string("\\") + c;
        else literal += c;
    }
    return literal + "\"";
}

int Sign(const std::map<std::string, std::string>& options) {
    const char* const required[] = {"--certificate", "--key", "--host-ua", "--host-ru", "--host-ru-online",
                                    "--host-kz", "--host-kz-online", "--out", "--summary"};
    for (const char* name : required) {
        if (!options.count(name)) return Usage();
    }
    SigningSettingNames names;
    if (options.count("--settings")) {
        const std::string prefix = options.at("--settings");
        names = SigningSettingNames{prefix + "_CERTIFICATE", prefix + "_KEY", prefix + "_KEY_PASSWORD"};
    }
    const char* password = std::getenv(names.password.c_str());
    if (!password || !*password) {
        names.password = SigningSettingNames().password;
        password = std::getenv(names.password.c_str());
    }
    const std::string module = options.count("--pkcs11-module") ? options.at("--pkcs11-module") : std::string();

    std::string problem;
    std::vector<std::string> warnings;
    SigningIdentity* identity = LoadSigningIdentity(options.at("--certificate"), options.at("--key"), module,
                                                    password ? password : "", problem, warnings, names);
    for (const std::string& warning : warnings) SayOnStandardError("warning: " + warning + "\n");
    if (!identity) {
        SayOnStandardError("error: " + problem + "\n");
        return 1;
    }

    const std::map<ServerEndpoint, std::string> hosts = {
        {ServerEndpoint::ServerUa, options.at("--host-ua")},
        {ServerEndpoint::ServerRu, options.at("--host-ru")},
        {ServerEndpoint::ServerRuOnline, options.at("--host-ru-online")},
        {ServerEndpoint::ServerKz, options.at("--host-kz")},
        {ServerEndpoint::ServerKzOnline, options.at("--host-kz-online")},
    };
    std::vector<const ProductProfile*> rows;
    for (std::size_t i = 0; i < ProfileCount; ++i) rows.push_back(&ProfileTable[i]);
    rows.push_back(&ProjectShortcutKz);
    rows.push_back(&ProjectShortcutUa);

    const CertificateSummary summary = SummaryOf(*identity);
    std::string source = "// Generated when the launcher was built: the signatures of its connection files, by\n"
                         "// " + summary.subject + " (SHA-1 " + summary.sha1 + ").\n"
                         "#include \"connection_file/connection_file_signatures.h\"\n\n"
                         "const ConnectionFileSignature ConnectionFileSignatures[] = {\n";
    std::size_t count = 0;
    std::set<std::string> done;
    for (const ProductProfile* row : rows) {
        ConnectionSettings settings;
        settings.profileKey = row->alias;
        settings.host = hosts.at(row->endpoint);
        settings.port = row->port;
        const std::string id = settings.profileKey + "|" + settings.host + "|" + settings.port;
        if (!done.insert(id).second) continue;  // rows that share a file
        std::string lines;
        if (!SignatureLines(*identity, UnsignedConnectionFileContent(settings), settings.host, lines, problem)) {
            SayOnStandardError("error: the connection file for " + std::string(row->alias) + " on " + settings.host + ": " +
                               problem + "\n");
            FreeSigningIdentity(identity);
            return 1;
        }
        source += "    {" + Literal(settings.profileKey) + ", " + Literal(settings.host) + ", " + Literal(settings.port) +
                  ",\n        " + Literal(lines) + "},\n";
        ++count;
    }
    FreeSigningIdentity(identity);
    source += "};\n\nconst std::size_t ConnectionFileSignatureCount = " + std::to_string(count) + ";\n";

    const std::string summaryText = "subject=" + summary.subject + "\nissuer=" + summary.issuer +
                                    "\nnot_after=" + summary.notAfterText + "\nsha1=" + summary.sha1 +
                                    "\nsha256=" + summary.sha256 + "\n";
    if (!WriteFile(options.at("--summary"), summaryText) ||
        !WriteFile(options.at("--out"), source)) {
        SayOnStandardError("error: cannot write the signatures\n");
        return 1;
    }
    std::cout << "signed " << count << " connection files as " << summary.subject << ", valid until "
              << summary.notAfterText << "\n";
    return 0;
}

int Verify(const std::string& file, const std::map<std::string, std::string>& options) {
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
        SayOnStandardError("error: cannot read " + file + "\n");
        return 2;
    }
    const FileVerification check =
        VerifyConnectionFile(bytes, options.count("--trust") ? options.at("--trust") : std::string());
    if (!check.isSigned) {
        std::cout << "unsigned: the client shows \"Unknown publisher\" and leaves the redirections unticked\n";
        return 1;
    }
    if (options.count("--text")) WriteFile(options.at("--text"), check.signedText);
    if (options.count("--der")) WriteFile(options.at("--der"), check.signatureDer);
    if (check.signatureValid) {
        std::cout << "signature: valid over " << check.signscope << "\n";
    } else {
        std::cout << "signature: INVALID: " << check.problem << "\n";
    }
    if (!check.signer.subject.empty()) {
        std::cout << "signer:    " << check.signer.subject << ", valid until " << check.signer.notAfterText << "\n"
                  << "           SHA-1 " << check.signer.sha1 << "\n"
                  << "           SHA-256 " << check.signer.sha256 << "\n"
                  << "chain:     " << (check.chainTrusted ? "trusted" : "not trusted") << "\n";
    }
    return check.signatureValid && check.chainTrusted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (!std::getenv("VORKA_LOGIN_GUARD")) {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string folder = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
        folder.erase(folder.rfind('/') + 1);
        setenv("VORKA_LOGIN_GUARD", (folder + "vorka-login-guard.so").c_str(), 1);
    }
    const std::string command = argv[1];
    std::map<std::string, std::string> options;
    std::string file;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0 && i + 1 < argc) {
            options[argument] = argv[++i];
        } else if (command == "verify" && file.empty()) {
            file = argument;
        } else {
            return Usage();
        }
    }
    if (command == "sign") return Sign(options);
    if (command == "verify" && !file.empty()) return Verify(file, options);
    return Usage();
}
