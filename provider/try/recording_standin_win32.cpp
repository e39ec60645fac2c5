// A stand-in for mstsc.exe, for the tests and for trying a copy (a test may start it under other
// names too). It appends one line to the file named by VORKA_RECORD_LOG: its own full path, then
// each argument as a Unicode program receives it (CommandLineToArgvW), tab-separated, in UTF-8,
// and, only when it was not started hidden, a last field "<not hidden: ...>" with the show state
// it was given. The program named by VORKA_HOLD_PROGRAM then waits until the file
// VORKA_HOLD_RELEASE exists and exits with VORKA_HOLD_EXIT_CODE, so a test can watch the
// launcher wait for the client.
#include "record_file.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::wstring OwnPath() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(NULL, path, 32768);
    return std::wstring(path, length);
}

// The launcher starts the client hidden. A start that is not is marked, and only such a start:
// the records the tests expect hold no mark, so every comparison of records holds each child to
// hidden without saying so, and a record stays as readable as before.
std::wstring NotHiddenMark() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return L"<not hidden: no show state>";
    if (startup.wShowWindow == SW_HIDE) return std::wstring();
    return L"<not hidden: show state " + std::to_wstring(startup.wShowWindow) + L">";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring self = OwnPath();
    std::wstring record = self;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments != NULL && i < count; ++i) record += L"\t" + EscapedForRecord(arguments[i]);
    LocalFree(arguments);
    const std::wstring mark = NotHiddenMark();
    if (!mark.empty()) record += L"\t" + mark;

    const std::wstring logPath = EnvironmentVariable(L"VORKA_RECORD_LOG");
    if (!logPath.empty()) AppendRecord(logPath, record);

    const std::wstring fileName = self.substr(self.find_last_of(L'\\') + 1);
    if (_wcsicmp(fileName.c_str(), EnvironmentVariable(L"VORKA_HOLD_PROGRAM").c_str()) != 0) return 0;
    const std::wstring release = EnvironmentVariable(L"VORKA_HOLD_RELEASE");
    for (int waited = 0; !release.empty() && waited < 600; ++waited) {  // a minute at most
        if (GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    return _wtoi(EnvironmentVariable(L"VORKA_HOLD_EXIT_CODE").c_str());
}
