// Windows implementation of the functions declared in desktop_files.h.
#include "desktop_files.h"

#include <windows.h>
#include <shlobj.h>

struct WritableFile {
    HANDLE handle;
};

namespace {

// The error of the call that just failed. A failed call that leaves no error code must still
// count as a failure.
unsigned LastError() {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

// Wide paths are kept in fixed buffers: the desktop folder fits MAX_PATH, and std::wstring would
// add a second string type's code to the exe.
typedef wchar_t WidePath[MAX_PATH];

bool Widened(const char* ansi, WidePath wide) {
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, MAX_PATH) > 0;
}

// The text in the ANSI code page, or false when the code page cannot spell every character.
bool Narrowed(const wchar_t* wide, std::string& ansi) {
    char narrow[2 * MAX_PATH];
    BOOL lost = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow, sizeof narrow, NULL, &lost) <= 0 || lost) {
        return false;
    }
    WidePath back;
    if (!Widened(narrow, back) || lstrcmpW(back, wide) != 0) return false;
    ansi = narrow;
    return true;
}

// The folder's short (8.3) form in the ANSI code page, or false when it has none that the code
// page can spell (short names can be switched off for a volume).
bool ShortAnsiPath(const wchar_t* folder, std::string& ansi) {
    WidePath shortPath;
    const DWORD length = GetShortPathNameW(folder, shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH && Narrowed(shortPath, ansi);
}

ULONGLONG AsNumber(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

unsigned GetDesktopFolder(std::string& folder) {
    char path[4097] = {};
    const HRESULT result = SHGetFolderPathA(NULL, CSIDL_DESKTOP, NULL, 0, path);
    const bool narrowFound = SUCCEEDED(result) && path[0] != '\0';

    // A profile folder named in letters outside the ANSI code page (Kazakh letters on a
    // Windows-1251 system) comes back with "?" in their place, a name no file call can reach.
    // The wide path tells whether the narrow one is exact.
    WidePath wide = {}, narrowWidened = {};
    const bool wideFound = SUCCEEDED(SHGetFolderPathW(NULL, CSIDL_DESKTOP, NULL, 0, wide)) && wide[0] != L'\0';
    const bool narrowExact = narrowFound && Widened(path, narrowWidened) && lstrcmpW(narrowWidened, wide) == 0;
    if (!wideFound || narrowExact) {
        if (!narrowFound) {
            if (FAILED(result) && HRESULT_FACILITY(result) == FACILITY_WIN32) return HRESULT_CODE(result);
            return ERROR_PATH_NOT_FOUND;
        }
        folder = path;
        return 0;
    }
    if (ShortAnsiPath(wide, folder)) return 0;
    return ERROR_INVALID_NAME;
}

unsigned CreateTemporaryFile(const std::string& folder, const std::string& prefix, std::string& path) {
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(folder.c_str(), prefix.c_str(), 0, name) == 0) return LastError();
    path = name;
    return 0;
}

std::vector<std::string> FilesOlderThan(const std::string& folder, const std::string& pattern, unsigned seconds) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticksPerSecond = 10000000;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (AsNumber(now) - AsNumber(found.ftLastWriteTime) < seconds * ticksPerSecond) continue;
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

unsigned CreateFileForWriting(const std::string& path, WritableFile*& file) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = new WritableFile{handle};
    return 0;
}

unsigned WriteToFile(WritableFile* file, const std::string& bytes) {
    const char* next = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file->handle, next, left, &written, NULL)) return LastError();
        if (written == 0) return ERROR_HANDLE_DISK_FULL;
        next += written;
        left -= written;
    }
    return 0;
}

unsigned FlushAndCloseFile(WritableFile* file) {
    unsigned error = FlushFileBuffers(file->handle) ? 0 : LastError();
    // Redirectors and virtual file systems without a flush of their own have written the data.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) error = 0;
    if (!CloseHandle(file->handle) && !error) error = LastError();
    delete file;
    return error;
}

unsigned MoveFileReplacing(const std::string& from, const std::string& to) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExA(from.c_str(), to.c_str(), flags) ? 0 : LastError();
}

void DeleteFileIfPresent(const std::string& path) {
    DeleteFileA(path.c_str());
}

void PauseMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}
