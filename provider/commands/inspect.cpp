// vorka-provider inspect FILE.exe|DIR|-... [--trust ROOTS.pem] [--current EXE]   (EXE: the current build)
// What each copy will do, with the servers built into it, and what of that is verified; for a
// folder each file in it and its subfolders, for "-" each name on standard input.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "provider/build_record.h"
#include "provider/copy_description.h"
#include "provider/copy_files.h"
#include "provider/copy_list.h"
#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Describes copies on standard output and sums them up in one exit code. The arguments are first
// split into options and paths, the paths are then expanded into a flat list of files, and each
// entry of that list is printed under its masked path. A bad entry does not stop the run: it gets
// its own line and the loop goes on.
const char kInspectUsage[] =
    "usage: ./vorka inspect FILE.exe|DIR|-... [--trust ROOTS.pem]   (-: the names on standard input, one a line)\n";

}  // namespace

// Returns 2 for wrong arguments, before any copy is looked at; 1 when at least one entry is not a
// valid copy; 0 otherwise.
int RunInspect(int argc, char** argv) {
    InspectOptions options;
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--trust" || argument == "--current") {
            if (i + 1 >= argc) {
                SayOnStandardError("./vorka inspect: " + argument + " needs a file\n" + kInspectUsage);
                return 2;
            }
            if (argument == "--trust") options.trust = argv[++i];
            else UseCurrentBuild(argv[++i], options);
        } else {
            arguments.push_back(argument);
        }
    }
    if (arguments.empty()) {
        SayOnStandardError(std::string("./vorka inspect: name one or more copies\n") + kInspectUsage);
        return 2;
    }
    if (!options.trust.empty() && access(options.trust.c_str(), R_OK) != 0) {
        SayOnStandardError("./vorka inspect: --trust: cannot read " + AbsolutePath(options.trust) + "\n");
        return 2;
    }
    // A folder stands for the files in it; one without any is named as such.
    std::vector<std::string> files;
    for (const std::string& path : CopyPaths(arguments, std::cin)) {
        // The count before the call shows whether this path added anything. A folder that added
        // nothing goes into the list itself, so that the loop below reports it and the exit code
        // becomes 1 instead of the folder passing unnoticed.
        const std::size_t found = files.size();
        CollectFiles(path, files, files);
        struct stat entry;
        if (files.size() == found && stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) files.push_back(path);
    }
    int status = 0;
    for (const std::string& path : files) {
        const std::string name = path.substr(path.rfind('/') + 1);
        std::cout << Printable(MaskedPath(path)) << "\n";
        struct stat entry;
        std::string exe;
        bool valid = false;
        if (stat(path.c_str(), &entry) != 0) {
            std::cout << "  cannot be read: " << std::strerror(errno) << "\n";
        } else if (S_ISDIR(entry.st_mode)) {
            std::cout << (access(path.c_str(), R_OK | X_OK) == 0 ? "  a folder with no file in it\n"
                                                                  : "  a folder that cannot be read\n");
        } else if (!ReadWholeFile(path, exe)) {
            std::cout << "  cannot be read\n";
        } else {
            try {
                // The description is gathered here first: if DescribeCopy throws halfway, the
                // reader gets only the line from the catch, not half a description followed by it.
                std::ostringstream description;
                valid = DescribeCopy(path, name, exe, options, description);
                std::cout << description.str();
                std::map<std::string, std::string> record;
                if (valid && ReadBuildRecord(exe, record)) WarnOfCertificateEnd(record);
            } catch (const std::exception& error) {
                std::cout << "  not a valid VORKA launcher: it cannot be read (" << error.what() << ")\n";
            }
        }
        // Once set, the 1 stays, whatever the later entries give.
        if (!valid) status = 1;
    }
    return status;
}
