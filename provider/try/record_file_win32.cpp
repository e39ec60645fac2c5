#include "record_file.h"

#include <windows.h>

std::wstring EnvironmentVariable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::wstring EscapedForRecord(const std::wstring& text) {
    std::wstring result;
    for (const wchar_t c : text) {
        if (c == L'\t') result += L"\\t";
        else if (c == L'\n') result += L"\\n";
        else if (c == L'\r') result += L"\\r";
        else result += c;
    }
    return result;
}

namespace {

HANDLE OpenForAppending(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

}  // namespace

void CreateRecordFile(const std::wstring& path) {
    const HANDLE file = OpenForAppending(path);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void AppendRecord(const std::wstring& path, const std::wstring& line) {
    std::string bytes;
    if (!line.empty()) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), NULL, 0, NULL, NULL);
        bytes.resize(size);
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0], size, NULL, NULL);
    }
    bytes += '\n';
    // Several helpers may append at once: each line goes in with one write.
    const HANDLE log = OpenForAppending(path);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(log);
}
