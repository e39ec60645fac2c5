// vorka-provider expected-file < FILE.exe: the 56 lines the copy should write, Windows-1251, as
// its name and build record say.
#include "commands.h"

#include "provider/copy_list.h"
#include "built_launcher/launcher_file.h"
#include "connection_file/connection_file.h"
#include "launcher/product_profiles.h"
#include "provider/build_record.h"
#include "provider/copy_name.h"
#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"

#include <iostream>
#include <map>
#include <string>

// Rebuilds a copy's unsigned connection file: the name on standard input picks the profile, and
// the exe's build record gives the host for its endpoint. An unreadable exe, a missing record or
// an unknown profile ends with 1 and prints nothing.
int RunExpectedFile(int argc, char**) {
    std::string exe, path;
    std::map<std::string, std::string> record;
    if (argc != 2 || !ReadNameLine(std::cin, path)) return Usage();
    if (!ReadWholeFile(path, exe) || !ReadBuildRecord(exe, record)) return 1;
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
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
