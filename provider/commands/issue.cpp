// vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force] [--trust ROOTS.pem] [--show-password]
//                                                                             (PASSWORD "-": stdin)
// vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force] [--trust ROOTS.pem] [--show-password]
// Writes customers' copies of the launcher: every order is checked first, and all copies are
// written or none.
#include "commands.h"

#include "built_launcher/launcher_file.h"
#include "common/ansi_text.h"
#include "provider/build_record.h"
#include "provider/copy_description.h"
#include "provider/copy_files.h"
#include "provider/copy_name.h"
#include "provider/csv.h"
#include "provider/launch_name_text.h"
#include "provider/terminal_output.h"
#include "provider/text_encoding.h"

#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns orders, one from the command line or many from a CSV file, into copies of one launcher
// that differ only in their file names. Control runs through fixed stages: read the arguments,
// collect the orders, check them all, look at what the target folder holds, write temporaries,
// move them into place. The stages up to the folder listing only gather errors in each order and
// in one refused flag, so a single run reports the problems of many lines. Nothing is created on
// disk until that flag has been tested.
const char kIssueUsage[] =
    "usage: ./vorka issue KEY USER PASSWORD [--out DIR] [--force] [--trust ROOTS.pem] [--show-password]\n"
    "                                       (PASSWORD -: read it from standard input)\n"
    "       ./vorka issue --from FILE.csv [--out DIR] [--force] [--trust ROOTS.pem] [--show-password]\n"
    "                                       (columns profile,user,password)\n";


// Gives back 2, so that callers can return its result directly; 2 marks a wrong command line,
// while 1 marks orders or files that failed.
int UsageError(const std::string& problem) {
    SayOnStandardError("./vorka issue: " + problem + "\n" + kIssueUsage);
    return 2;
}

// Reads the password from standard input, without echo on a terminal, so that it stays out of
// the shell's history and the process list. A password file written on Windows ends its line
// with CR LF: the CR goes with the LF.
std::string ReadPassword() {
    termios saved;
    // The terminal is touched only if its settings could be saved, since they must be put back
    // afterwards. With a pipe or a file as input there is no prompt and no change.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only ECHO is cleared; the other settings stay, so the terminal's line editing works as
        // it did before.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        SayOnStandardError("Password: ");
    }
    std::string password;
    // At the end of input the password stays empty, and the order goes on to CheckCopyName with
    // it.
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter that ended the password was not echoed either, so the line is ended here.
        SayOnStandardError("\n");
    }
    return password;
}

// One copy to make, together with the result of its check, so that later stages need only the list
// of orders.
struct Order {
    std::size_t line = 0;  // 0: from the command line
    std::string key, userName, password;
    // Errors put here while the CSV is read make the check stage skip CheckCopyName for this
    // order.
    CopyNameCheck check;
};

std::string Where(const Order& order) {
    return order.line ? "line " + std::to_string(order.line) + ": " : std::string();
}

// What is wrong with the first record as the header, or "". A first line that is a row of copies
// is not quoted: its third field is a password.
std::string HeaderProblem(const std::vector<CsvRecord>& records) {
    if (records.empty()) return "the file is empty";
    const std::vector<std::string>& fields = records[0].fields;
    std::vector<std::string> header;
    for (const std::string& field : fields) header.push_back(AsciiLowerCase(field));
    if (header == std::vector<std::string>{"profile", "user", "password"}) return "";
    // A first field that is a profile's key, in any case, means that the header was left out. This
    // has to be tested before the text below, which quotes the fields.
    for (std::size_t row = 0; row < ProfileCount; ++row) {
        if (header[0] == AsciiLowerCase(ProfileTable[row].key)) {
            return "line " + std::to_string(records[0].line) + " is a row of copies: put the header above it";
        }
    }
    std::string found;
    // Two fields, name and key, give: found 2 columns: "name", "key". Printable is applied to each
    // field because it comes straight from the file and goes to the terminal.
    for (const std::string& field : fields) found += (found.empty() ? "\"" : ", \"") + Printable(field) + "\"";
    return "found " + std::to_string(fields.size()) + (fields.size() == 1 ? " column: " : " columns: ") + found +
           " (the column names are these English words, whatever the language of the sheet)";
}

}  // namespace

// Exit code 2 for a wrong command line, 1 when the orders are refused or a read or write fails, 0
// when every copy is in place.
int RunIssue(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string launcher, outDir = "dist", from, trust;
    bool force = false, showPassword = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--launcher" || argument == "--out" || argument == "--from" || argument == "--trust") {
            // The chain of conditions below picks the variable to assign, with trust as the last,
            // unnamed case: an option added to this list needs its own branch there, or its value
            // would land in trust. An option given twice keeps its last value.
            if (i + 1 >= argc) return UsageError(argument + " needs a value");
            (argument == "--launcher" ? launcher : argument == "--out" ? outDir : argument == "--from" ? from : trust) =
                argv[++i];
        } else if (argument == "--force") {
            force = true;
        } else if (argument == "--show-password") {
            showPassword = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            // Only two leading hyphens make an unknown option. A lone "-" and a value such as
            // "-abc" count as positional, which the PASSWORD "-" form needs.
            return UsageError("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    // The usage text above does not list --launcher, so its absence gets the general usage.
    if (launcher.empty()) return Usage();
    if (from.empty() && positional.size() != 3) {
        return UsageError("expected KEY USER PASSWORD, got " + std::to_string(positional.size()) + " argument" +
                          (positional.size() == 1 ? "" : "s"));
    }
    if (!from.empty() && !positional.empty()) return UsageError("--from takes no KEY USER PASSWORD besides: " + positional[0]);
    if (!trust.empty() && access(trust.c_str(), R_OK) != 0) return UsageError("--trust: cannot read " + AbsolutePath(trust));

    std::vector<Order> orders;
    if (from.empty()) {
        Order order;
        order.key = positional[0];
        order.userName = positional[1];
        // The password is asked for only now, after the arguments have been checked, so a mistyped
        // command fails without a prompt.
        order.password = positional[2] == "-" ? ReadPassword() : positional[2];
        orders.push_back(order);
    } else {
        std::string text, problem;
        std::vector<CsvRecord> records;
        if (!ReadWholeFile(from, text)) {
            SayOnStandardError("error: cannot read " + AbsolutePath(from) + "\n");
            return 1;
        }
        const std::string where = "error: " + AbsolutePath(from) + ": ";
        // The first two bytes are compared with the UTF-16 byte order marks. This must come before
        // the UTF-8 check: neither 0xFF nor 0xFE can occur in UTF-8, so such a file would
        // otherwise be reported as Windows-1251.
        if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
            SayOnStandardError(where + "the file is UTF-16 text (Excel's \"Unicode Text\"). Save it again as \"CSV UTF-8 "
                                       "(Comma delimited)\"\nno copy was written\n");
            return 1;
        }
        if (!IsValidUtf8(text)) {
            SayOnStandardError(where + "the file is not UTF-8 text; it looks like Windows-1251, as Excel saves \"CSV (Comma "
                                       "delimited)\" on a Russian Windows. Save it again as \"CSV UTF-8 (Comma delimited)\" (in "
                                       "LibreOffice: character set Unicode (UTF-8))\nno copy was written\n");
            return 1;
        }
        if (!ParseCsv(text, records, problem, CsvSeparator(text))) {
            SayOnStandardError(where + problem + "\nno copy was written\n");
            return 1;
        }
        const std::string wrongHeader = HeaderProblem(records);
        if (!wrongHeader.empty()) {
            SayOnStandardError(where + "the first line must be the header profile,user,password (in any case); " + wrongHeader +
                               "\nno copy was written\n");
            return 1;
        }
        // Record 0 is the header, accepted just above. A file with nothing but a header leaves the
        // orders empty, which is refused further down.
        for (std::size_t r = 1; r < records.size(); ++r) {
            Order order;
            order.line = records[r].line;
            if (records[r].fields.size() != 3) {
                // The row is kept as an order with an error rather than ending the run, so that
                // the other rows are still checked and reported. Its fields stay empty, as it is
                // not known which is which.
                order.check.errors.push_back("expected 3 fields (profile,user,password), found " +
                                             std::to_string(records[r].fields.size()));
            } else {
                order.key = records[r].fields[0];
                order.userName = records[r].fields[1];
                order.password = records[r].fields[2];
            }
            orders.push_back(order);
        }
    }

    // Every order is checked before anything is written: all copies or none.
    std::map<std::u32string, std::size_t> names;
    // The spelling of the first copy with each compared name; it tells an exact repeat from a name
    // that only Windows takes for the same.
    std::map<std::u32string, std::string> fileNames;
    bool refused = false;
    for (Order& order : orders) {
        if (order.check.errors.empty()) order.check = CheckCopyName(order.key, order.userName, order.password, force);
        if (order.check.errors.empty()) {
            const std::u32string compared = WindowsComparedName(order.check.fileName);
            const auto earlier = names.find(compared);
            if (earlier == names.end()) {
                names[compared] = order.line;
                fileNames[compared] = order.check.fileName;
            } else {
                order.check.errors.push_back((fileNames[compared] == order.check.fileName ? "the same copy as line "
                                                                                          : "the same file on Windows as line ") +
                                             std::to_string(earlier->second));
            }
        }
        // Warnings are shown for refused orders too, but only errors set the flag.
        for (const std::string& warning : order.check.warnings) SayOnStandardError("warning: " + Where(order) + warning + "\n");
        for (const std::string& error : order.check.errors) SayOnStandardError("error: " + Where(order) + error + "\n");
        refused = refused || !order.check.errors.empty();
    }
    // A name taken by something that is no file (a folder) could not be replaced; a file whose name
    // differs only as Windows does not tell names apart would be another copy under this one's name.
    const std::string folder = AbsolutePath(outDir);
    // Maps each compared name to its real spelling in the folder. If the folder does not exist
    // yet, opendir fails, the map stays empty and no order can clash with it.
    std::map<std::u32string, std::string> there;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) there[WindowsComparedName(entry->d_name)] = entry->d_name;
        closedir(listing);
    }
    for (const Order& order : orders) {
        // An order that failed its check is already counted in the flag, and its file name may not
        // be filled in.
        if (!order.check.errors.empty()) continue;
        struct stat existing;
        const std::string path = folder + "/" + order.check.fileName;
        const auto same = there.find(WindowsComparedName(order.check.fileName));
        // An entry with exactly this spelling is no clash: the new copy replaces it. Only a
        // different spelling of the same compared name is refused.
        if (same != there.end() && same->second != order.check.fileName) {
            SayOnStandardError("error: " + Where(order) + "the same file on Windows as " + Printable(MaskedPath(folder + "/" + same->second)) +
                               ", which is there\n");
            refused = true;
        } else if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            // lstat does not follow links, so a symbolic link under this name is refused as well,
            // even one that leads to a regular file.
            SayOnStandardError("error: " + Where(order) + MaskedPath(path) + " is there and is no file: it cannot be replaced\n");
            refused = true;
        }
    }
    // The last point at which the run can stop without having touched the disk.
    if (refused || orders.empty()) {
        SayOnStandardError(std::string(orders.empty() ? "the file lists no copies; " : "") + "no copy was written\n");
        return 1;
    }

    // The launcher is read once, and these same bytes go into each copy. An empty file is refused
    // like an unreadable one.
    std::string bytes, problem;
    if (!ReadWholeFile(launcher, bytes) || bytes.empty()) {
        SayOnStandardError("error: cannot read the launcher " + launcher + "\n");
        return 1;
    }
    if (!MakeFolder(folder, problem)) {
        SayOnStandardError("error: cannot make the folder " + problem + "\n");
        return 1;
    }
    struct stat folderStatus;
    // Any permission bit for the group or for others counts: mode 0755 leaves 055 and warns, mode
    // 0700 leaves 0 and does not. It is a warning only, and the run goes on.
    if (stat(folder.c_str(), &folderStatus) == 0 && (folderStatus.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        SayOnStandardError("warning: other users of this machine can list " + folder +
                           ", and the copies' names hold the passwords (chmod 700 " + folder + ")\n");
    }
    std::map<std::string, std::string> record;
    ReadBuildRecord(bytes, record);
    // A set, so that twenty orders for one unconfigured server give one warning and not twenty.
    std::set<std::string> placeholders;
    for (const Order& order : orders) {
        // No order here has errors, or the run would have ended above. The code relies on
        // CheckCopyName setting the profile whenever it reports none.
        const std::string host = RecordHost(record, order.check.profile->endpoint);
        if (IsPlaceholder(host)) placeholders.insert(host);
    }
    WarnOfCertificateEnd(record);
    for (const std::string& host : placeholders) {
        SayOnStandardError("warning: the server " + host + " is a placeholder of an unconfigured build: copies for it can "
                           "never connect. Set the real servers with ./vorka build -DVORKA_HOST_...=NAME (see the README) "
                           "and issue them again\n");
    }

    // All copies are written under temporary names first, so that a full disk stops the run with
    // none of them in place; only then is each moved to its name.
    std::vector<std::string> temporaries;
    for (const Order& order : orders) {
        std::string temporary;
        if (!WriteTemporary(folder, bytes, kCopyMode, temporary, problem)) {
            SayOnStandardError("error: cannot write " + MaskedPath(folder + "/" + order.check.fileName) + ": " + problem +
                               "\nno copy was written\n");
            for (const std::string& written : temporaries) std::remove(written.c_str());
            return 1;
        }
        // Kept in the order of the orders: temporaries[i] belongs to orders[i], which the moves
        // below depend on.
        temporaries.push_back(temporary);
    }
    // The paths printed hold the passwords: masked, as everywhere, unless asked for.
    const auto shown = [showPassword](const std::string& path) { return Printable(showPassword ? path : MaskedPath(path)); };
    // Both the count of copies in place and the index of the next temporary, so it may grow only
    // after a move has succeeded.
    std::size_t written = 0;
    for (const Order& order : orders) {
        const std::string path = folder + "/" + order.check.fileName;
        struct stat existing;
        // Has to be asked before the move; afterwards the path would exist in either case.
        const bool replaces = stat(path.c_str(), &existing) == 0;
        if (!MoveIntoPlace(temporaries[written], folder, order.check.fileName, problem)) {
            SayOnStandardError("error: cannot write " + MaskedPath(path) + ": " + problem + "\n" +
                               (written ? std::to_string(written) + " of " + std::to_string(orders.size()) +
                                              " copies were written before\n"
                                        : std::string()));
            // Copies already moved stay. If the third of five fails, written is 2, the message
            // says 2 of 5, and the temporaries at indexes 3 and 4 are removed here.
            for (std::size_t left = written + 1; left < temporaries.size(); ++left) std::remove(temporaries[left].c_str());
            return 1;
        }
        ++written;
        // A single copy, from the command line or from a CSV with one row, is also described in
        // full, with the launcher just used as the current build. The result of DescribeCopy does
        // not change the exit code.
        if (orders.size() == 1) {
            std::cout << shown(path) << (replaces ? "   (replaces the earlier copy)" : "") << "\n";
            InspectOptions options;
            options.trust = trust;
            UseCurrentBuild(launcher, options);
            DescribeCopy(path, order.check.fileName, bytes, options, std::cout);
        } else {
            std::cout << shown(path) << (replaces ? "   (replaced)" : "") << "\n";
        }
    }
    if (orders.size() > 1) std::cout << written << " copies in " << folder << "\n";
    return 0;
}
