// vorka-provider profiles [--signing SUMMARY [--launcher EXE]]: the profiles with the servers as
// built, who signs the connection files (SUMMARY: left by a build that signs, or missing), and
// who signs the programs (from the build record of EXE, the current build).
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "launcher/product_profiles.h"
#include "provider/build_record.h"
#include "provider/terminal_output.h"
#include "provider/text_encoding.h"

#include <cstring>
#include <iostream>
#include <map>
#include <string>

namespace {

// Prints the table of profiles and, when a signing summary is named, a report on who signs the
// connection files and the programs. RunProfiles picks the form from the argument count and passes
// the paths to ListProfiles, which prints the rows first and then calls ShowSigning. An empty path
// stands for an option not given. The summary is the reference for the whole report: the signer in
// the launcher's build record is compared with it by SHA-1, and without a summary the launcher is
// not read.
void ShowSigning(const std::string& summaryPath, const std::string& launcher) {
    std::string text;
    // A file that cannot be read and one that yields no pairs both end as an empty map, so both
    // are reported as unsigned rather than as an error.
    const std::map<std::string, std::string> summary =
        ReadWholeFile(summaryPath, text) ? ParseKeyValues(text) : std::map<std::string, std::string>();
    if (summary.empty()) {
        std::cout << "\nConnection files: unsigned. The Remote Desktop client shows \"Caution: Unknown remote connection\"\n"
                     "  with drives, printers and clipboard off until the customer ticks each; where \"Allow .rdp files\n"
                     "  from unknown publishers\" is disabled, it refuses them. The README tells how to sign them.\n";
        return;
    }
    // From here on a non-empty summary must hold subject, issuer, not_after, sha1 and sha256: at()
    // throws std::out_of_range for a missing key.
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
    std::string exe;
    std::map<std::string, std::string> record;
    // The conditions run in order, each needing the one before. If no launcher is given, or it
    // cannot be read or has no build record, the part on programs is left out and the rest still
    // prints.
    if (!launcher.empty() && ReadWholeFile(launcher, exe) && ReadBuildRecord(exe, record)) {
        const std::string sha1 = ExeSignerValue(record, "_sha1");
        std::cout << "Programs (vorka-launcher.exe, vorka-trust.exe, Authenticode): "
                  << (sha1 == summary.at("sha1") ? "the same certificate\n"
                                                 : "signed by " + ExeSignerValue(record, "") + ", valid until " +
                                                       ExeSignerValue(record, "_not_after") + "\n  SHA-1    " + sha1 + "\n");
        // Only a different certificate gets its own warning here; a shared one is covered by the
        // call below, so its end is not warned of twice.
        if (sha1 != summary.at("sha1")) {
            WarnOfCertificateEnd(ExeSignerValue(record, ""), ExeSignerValue(record, "_not_after"));
        }
    }
    WarnOfCertificateEnd(summary.at("subject"), summary.at("not_after"));
}

int ListProfiles(const std::string& signingSummary, const std::string& launcher) {
    std::cout << Padded("KEY", 21) << Padded("DISPLAY NAME", 19) << Padded("HOST", 28) << "PORT\n";
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const ProductProfile& row = ProfileTable[i];
        std::cout << Padded(row.key, 21) << Padded(Cp1251ToUtf8(row.displayName), 19)
                  << Padded(HostOf(row.endpoint), 28) << row.port << "\n";
    }
    // A path that was given but leads to no file still goes in, and gets the unsigned text; only a
    // missing option skips the report.
    if (!signingSummary.empty()) ShowSigning(signingSummary, launcher);
    return 0;
}

}  // namespace

int RunProfiles(int argc, char** argv) {
    if (argc == 2) return ListProfiles("", "");
    if (argc == 4 && std::strcmp(argv[2], "--signing") == 0) return ListProfiles(argv[3], "");
    // The order is fixed: "profiles --signing S --launcher E" makes argc 6, with S in argv[3] and
    // E in argv[5]. "--launcher E" alone makes argc 4, fails the test for --signing and ends in
    // Usage().
    if (argc == 6 && std::strcmp(argv[2], "--signing") == 0 && std::strcmp(argv[4], "--launcher") == 0) {
        return ListProfiles(argv[3], argv[5]);
    }
    return Usage();
}
