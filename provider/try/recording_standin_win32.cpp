// A stand-in for cmdkey.exe and mstsc.exe, for the tests and for trying a copy. It appends one
// line to the file named by VORKA_RECORD_LOG: its own full path, then each argument as a Unicode
// program receives it (CommandLineToArgvW), tab-separated, in UTF-8. The program named by VORKA_HOLD_PROGRAM then
// waits until the file VORKA_HOLD_RELEASE exists and exits with VORKA_HOLD_EXIT_CODE, so a test
// can watch the launcher wait for the client.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), NULL, 0, NULL, NULL);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, NULL, NULL);
    return result;
}

// Tabs and line breaks would break the one-line record; everything else stays as it came.
std::wstring Escaped(const std::wstring& argument) {
    std::wstring result;
    for (const wchar_t c : argument) {
        if (c == L'\t') result += L"\\t";
        else if (c == L'\n') result += L"\\n";
        else if (c == L'\r') result += L"\\r";
        else result += c;
    }
    return result;
}

std::wstring OwnPath() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(NULL, path, 32768);
    return std::wstring(path, length);
}

void AppendRecord(const std::wstring& logPath, const std::string& line) {
    const HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, NULL);
    CloseHandle(log);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring self = OwnPath();
    std::wstring record = self;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments != NULL && i < count; ++i) record += L"\t" + Escaped(arguments[i]);
    LocalFree(arguments);

    const std::wstring logPath = Environment(L"VORKA_RECORD_LOG");
    if (!logPath.empty()) AppendRecord(logPath, Utf8(record) + "\n");

    const std::wstring fileName = self.substr(self.find_last_of(L'\\') + 1);
    if (_wcsicmp(fileName.c_str(), Environment(L"VORKA_HOLD_PROGRAM").c_str()) != 0) return 0;
    const std::wstring release = Environment(L"VORKA_HOLD_RELEASE");
    for (int waited = 0; !release.empty() && waited < 600; ++waited) {  // a minute at most
        if (GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    return _wtoi(Environment(L"VORKA_HOLD_EXIT_CODE").c_str());
}
