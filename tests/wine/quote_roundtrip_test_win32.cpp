// Passes hard arguments, quoted as the launcher quotes user name and password, to a child
// process and has the child check that both ways of splitting a command line on Windows
// (CommandLineToArgvW and the C runtime's argv) give each one back whole.
// With the argument "932" it expects the Japanese code page and passes characters whose trail
// byte is the byte of a backslash.
#include "launcher/command_line.h"
#include "child_process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compiled to Windows-1251, like the launcher: "пароль" arrives as the customer's code page has it.
const std::vector<const char*> kRussian = {
    "", "plain", "two words", "tab\there", "say \"hi\"", "\"", "\"\"", "a\\b", "a\\\\b", "a\\\"b",
    "a\\\\\"b", "end\\", "end\\\\", "\\\\server\\share\\", "/pass:x", "%PATH% & ^ | < > !",
    "пароль с пробелом", "Иван Петров\\", "  leading and trailing  ",
};
// Code page 932: "\x83\x5C" is KATAKANA SO, "\x95\x5C" a kanji; both end in 5C.
const std::vector<const char*> kJapanese = {
    "\x83\x5C", "user\x83\x5C", "\x83\x5C\x95\x5C", "\x83\x5C \x83\x5C", "\x83\x5C\"", "\x83\x5C\\",
    "\\\x83\x5C", "say \"\x83\x5C\"", "plain",
};

bool IsLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

std::wstring Wide(const char* text) {
    wchar_t buffer[512];
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 512);
    return std::wstring(buffer, length > 0 ? length - 1 : 0);
}

// Child: argv is {self, "child", code page, index, argument}.
int CheckArrival(const char* argument) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool wideOk = wide != NULL && count == 5 && Wide(argument) == wide[4];
    LocalFree(wide);
    const bool narrowOk = __argc == 5 && std::strcmp(__argv[4], argument) == 0;
    if (!wideOk) std::printf("CommandLineToArgvW split [%s] wrongly\n", argument);
    if (!narrowOk) std::printf("the C runtime split [%s] wrongly\n", argument);
    return wideOk && narrowOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool japanese = (argc > 1 && std::strcmp(argv[1], "932") == 0) ||
                          (argc > 2 && std::strcmp(argv[2], "932") == 0);
    const std::vector<const char*>& arguments = japanese ? kJapanese : kRussian;
    if (argc >= 4 && std::strcmp(argv[1], "child") == 0) return CheckArrival(arguments[std::atoi(argv[3])]);

    if (!HasAnsiCodePage(japanese ? 932 : 1251)) return 1;
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    int failures = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string commandLine = QuoteArgument(self, IsLeadByte) + " child " + (japanese ? "932 " : "1251 ") +
                                        std::to_string(i) + " " + QuoteArgument(arguments[i], IsLeadByte);
        const long exitCode = RunChildAndWait(self, commandLine);
        if (exitCode != 0) {
            std::printf("FAILED: [%s] as %s\n", arguments[i], commandLine.c_str());
            ++failures;
        }
    }
    std::printf("%d of %d arguments arrived whole\n", static_cast<int>(arguments.size()) - failures,
                static_cast<int>(arguments.size()));
    return failures == 0 ? 0 : 1;
}
