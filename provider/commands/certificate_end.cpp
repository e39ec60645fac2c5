// vorka-provider certificate-end FILE.exe: warns when the certificate of its build ends soon.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "provider/build_record.h"
#include "provider/terminal_output.h"

#include <map>
#include <string>

int RunCertificateEnd(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::string exe;
    std::map<std::string, std::string> record;
    if (ReadWholeFile(argv[2], exe) && ReadBuildRecord(exe, record)) WarnOfCertificateEnd(record);
    return 0;
}
