// vorka-provider connection-files-signed-by FILE.exe SHA1: whether every connection file the
// launcher can write (each profile's, and the extra MSProject files) carries a signature that
// verifies over the lines its build record describes (its server and port), made by the
// certificate whose SHA-1 thumbprint is SHA1, as a build checks its launcher before it puts it in
// force. The chain is not judged: a private root is the provider's own. Exit code 0 when so; 1,
// with the first file that fails and why on standard error, when not.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "common/standard_error.h"
#include "connection_file/connection_file.h"
#include "launcher/product_profiles.h"
#include "provider/build_record.h"
#include "provider/copy_description.h"
#include "provider/terminal_output.h"
#include "signing/connection_file_signing.h"

#include <map>
#include <string>
#include <vector>

int RunConnectionFilesSignedBy(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string path = argv[2], wanted = argv[3];
    std::string exe;
    std::map<std::string, std::string> record;
    if (!ReadWholeFile(path, exe) || !ReadBuildRecord(exe, record)) {
        SayOnStandardError(path + " cannot be read, or carries no build record\n");
        return 1;
    }
    std::vector<const ProductProfile*> rows;
    for (std::size_t i = 0; i < ProfileCount; ++i) rows.push_back(&ProfileTable[i]);
    rows.push_back(&ProjectShortcutKz);
    rows.push_back(&ProjectShortcutUa);
    for (const ProductProfile* row : rows) {
        ConnectionSettings settings;
        settings.profileKey = row->alias;
        settings.host = RecordHost(record, row->endpoint);
        settings.port = row->port;
        const std::string file = "the connection file for " + std::string(row->alias) + " on " + settings.host + ":" + settings.port;
        const FileVerification best = StoredSignature(exe, UnsignedConnectionFileContent(settings), settings.host, false, "");
        if (!best.isSigned) {
            SayOnStandardError(file + " has no signature in " + path + "\n");
            return 1;
        }
        if (!best.signatureValid) {
            SayOnStandardError(file + ": " + best.problem + "\n");
            return 1;
        }
        if (best.signer.sha1 != wanted) {
            SayOnStandardError(file + " is signed by " + best.signer.subject + " (SHA-1 " + best.signer.sha1 + "), not by SHA-1 " +
                               wanted + "\n");
            return 1;
        }
    }
    return 0;
}
