/*
 * Runs a child process synchronously through the ANSI Win32 calls and compares the process's
 * active code page, printing failures to stdout.
 */
#include "child_process.h"

#include <windows.h>

#include <cstdio>

long RunChildAndWait(const std::string& program, const std::string& commandLine) {
    // CreateProcessA takes a non-const command line, so it gets a copy.
    std::string writable = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &writable[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        std::printf("cannot start %s: error %lu\n", program.c_str(), GetLastError());
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1, a failure, if the exit code can't be read.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // long is 32 bits on Windows, so 0xC0000005 returns as -1073741819.
    return static_cast<long>(exitCode);
}

bool HasAnsiCodePage(unsigned codePage) {
    if (GetACP() == codePage) return true;
    std::printf("ANSI code page is %u, not %u; the prefix's locale is missing\n", GetACP(), codePage);
    return false;
}
