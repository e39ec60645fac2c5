// vorka-provider renewal EARLIER.exe CURRENT.exe: what a build whose programs another certificate
// signs than the build before it means for the copies issued from that one, on standard error;
// nothing when the same certificate signs both, or either is unsigned.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "provider/build_record.h"
#include "provider/terminal_output.h"
#include "signing/authenticode.h"

#include <string>

int RunRenewal(int argc, char** argv) {
    if (argc != 4) return Usage();
    std::string earlier, current;
    CertificateSummary before, after;
    if (!ReadWholeFile(argv[2], earlier) || !ReadWholeFile(argv[3], current) ||
        !AuthenticodeSigner(AuthenticodeSignature(earlier), before) || !AuthenticodeSigner(AuthenticodeSignature(current), after) ||
        before.sha1 == after.sha1) {
        return 0;
    }
    std::string text = "vorka build: the programs are signed by another certificate now\n"
                       "  now:    " + Printable(after.subject) + " until " + DayOf(after.notAfterText) + "\n"
                       "  before: " + Printable(before.subject) + " until " + DayOf(before.notAfterText) + "\n"
                       "  copies issued before still carry the earlier signature: replace them with ./vorka reissue DIR\n";
    // A signature with a timestamp stays valid after its certificate ends; one without ends with it.
    if (!CarriesTimestamp(AuthenticodeSignature(earlier))) {
        text += "  their exe signatures carry no timestamp: they end with the earlier certificate on " + DayOf(before.notAfterText) + "\n";
    }
    SayOnStandardError(text);
    return 0;
}
