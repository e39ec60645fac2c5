// Passes hard arguments, quoted as the launcher quotes user name and password, to a child
// process and has the child check that both ways of splitting a command line on Windows
// (CommandLineToArgvW and the C runtime's argv) give each one back whole.
#include "launcher/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Compiled to Windows-1251, like the launcher: "пароль" arrives as the customer's code page has it.
const char* const kArguments[] = {
    "", "plain", "two words", "tab\there", "say \"hi\"", "\"", "\"\"", "a\\b", "a\\\\b", "a\\\"b",
    "a\\\\\"b", "end\\", "end\\\\", "\\\\server\\share\\", "/pass:x", "%PATH% & ^ | < > !",
    "пароль с пробелом", "Иван Петров\\", "  leading and trailing  ",
};
const int kCount = sizeof kArguments / sizeof kArguments[0];

std::wstring Wide(const char* text) {
    wchar_t buffer[512];
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 512);
    return std::wstring(buffer, length > 0 ? length - 1 : 0);
}

// Child: argv is {self, "child", index, argument}.
int CheckArrival(int index) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool wideOk = wide != NULL && count == 4 && Wide(kArguments[index]) == wide[3];
    LocalFree(wide);
    const bool narrowOk = __argc == 4 && std::strcmp(__argv[3], kArguments[index]) == 0;
    if (!wideOk) std::printf("CommandLineToArgvW split [%s] wrongly\n", kArguments[index]);
    if (!narrowOk) std::printf("the C runtime split [%s] wrongly\n", kArguments[index]);
    return wideOk && narrowOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "child") == 0) return CheckArrival(std::atoi(argv[2]));

    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    int failures = 0;
    for (int i = 0; i < kCount; ++i) {
        std::string commandLine = QuoteArgument(self) + " child " + std::to_string(i) + " " + QuoteArgument(kArguments[i]);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        DWORD exitCode = 1;
        if (CreateProcessA(self, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &exitCode);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        if (exitCode != 0) {
            std::printf("FAILED: [%s] as %s\n", kArguments[i], commandLine.c_str());
            ++failures;
        }
    }
    std::printf("%d of %d arguments arrived whole\n", kCount - failures, kCount);
    return failures == 0 ? 0 : 1;
}
