// Windows implementation of the functions declared in desktop_files.h.
#include "desktop_files.h"

#include "common/wide_text_win32.h"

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

// The folder paths the shell hands out fit MAX_PATH.
typedef wchar_t WideFolder[MAX_PATH];

bool Widened(const char* ansi, WideFolder wide) {
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, MAX_PATH) > 0;
}

// The text in the code page, or false when the code page cannot spell every character.
bool Narrowed(const wchar_t* wide, std::string& ansi) {
    char narrow[2 * MAX_PATH];
    BOOL lost = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow, sizeof narrow, NULL, &lost) <= 0 || lost) {
        return false;
    }
    WideFolder back;
    if (!Widened(narrow, back) || lstrcmpW(back, wide) != 0) return false;
    ansi = narrow;
    return true;
}

// The folder's short (8.3) form in the ANSI code page, or false when it has none that the code
// page can spell (short names can be switched off for a volume).
bool ShortAnsiPath(const wchar_t* folder, std::string& ansi) {
    WideFolder shortPath;
    const DWORD length = GetShortPathNameW(folder, shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH && Narrowed(shortPath, ansi);
}

// The path for the wide calls; the NUL alone when the text does not convert.
WideText WidePath(const FilePath& path) {
    return WideFromMultiByte(CP_UTF8, path.text);
}

ULONGLONG AsNumber(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Opens for writing, sharing read access only. Attribute access lets the length be read.
unsigned OpenForWriting(const FilePath& path, DWORD access, DWORD disposition, WritableFile*& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (path.encoding == TextEncoding::Ansi) {
        handle = CreateFileA(path.text.c_str(), access, FILE_SHARE_READ, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    } else {
        const WideText wide = WidePath(path);
        if (wide.size() <= 1) return ERROR_INVALID_NAME;
        handle = CreateFileW(wide.data(), access, FILE_SHARE_READ, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    }
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = new WritableFile{handle};
    return 0;
}

unsigned MoveTo(WritableFile* file, unsigned long long offset) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file->handle, position, NULL, FILE_BEGIN) ? 0 : LastError();
}

}  // namespace

DesktopFolderFacts QueryDesktopFolder() {
    DesktopFolderFacts facts;
    char path[4097] = {};
    const HRESULT result = SHGetFolderPathA(NULL, CSIDL_DESKTOP, NULL, 0, path);
    if (SUCCEEDED(result) && path[0] != '\0') {
        facts.narrowPath = path;
    } else if (FAILED(result) && HRESULT_FACILITY(result) == FACILITY_WIN32 && HRESULT_CODE(result) != 0) {
        facts.narrowError = HRESULT_CODE(result);
    } else {
        facts.narrowError = ERROR_PATH_NOT_FOUND;
    }

    // The wide path tells whether the narrow one is exact.
    WideFolder wide = {}, narrowWidened = {};
    facts.wideFound = SUCCEEDED(SHGetFolderPathW(NULL, CSIDL_DESKTOP, NULL, 0, wide)) && wide[0] != L'\0';
    if (!facts.wideFound) return facts;
    facts.widePath = Utf8FromWide(wide);
    facts.narrowExact = facts.narrowError == 0 && Widened(path, narrowWidened) && lstrcmpW(narrowWidened, wide) == 0;
    if (!facts.narrowExact) ShortAnsiPath(wide, facts.shortAnsiPath);
    return facts;
}

std::string Utf8FromAnsi(const std::string& ansi) {
    return Utf8FromWide(WideFromMultiByte(CP_ACP, ansi).data());
}

unsigned CreateTemporaryFile(const FilePath& folder, const std::string& prefix, FilePath& path) {
    if (folder.encoding == TextEncoding::Ansi) {
        char name[MAX_PATH] = {};
        if (GetTempFileNameA(folder.text.c_str(), prefix.c_str(), 0, name) == 0) return LastError();
        path = FilePath{name, TextEncoding::Ansi};
        return 0;
    }
    wchar_t name[MAX_PATH] = {};
    const WideText wideFolder = WidePath(folder);
    if (wideFolder.size() <= 1) return ERROR_INVALID_NAME;
    if (GetTempFileNameW(wideFolder.data(), WideFromMultiByte(CP_ACP, prefix).data(), 0, name) == 0) {
        return LastError();
    }
    path = FilePath{Utf8FromWide(name), TextEncoding::Utf8};
    return 0;
}

std::vector<FoundFile> FilesMatching(const FilePath& folder, const std::string& pattern) {
    std::vector<FoundFile> found;
    const FilePath search{folder.text + "\\" + pattern, folder.encoding};
    if (folder.encoding == TextEncoding::Ansi) {
        WIN32_FIND_DATAA file;
        const HANDLE handle = FindFirstFileA(search.text.c_str(), &file);
        if (handle == INVALID_HANDLE_VALUE) return found;
        do {
            if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            found.push_back(FoundFile{FilePath{folder.text + "\\" + file.cFileName, folder.encoding}, file.cFileName,
                                      AsNumber(file.ftLastWriteTime)});
        } while (FindNextFileA(handle, &file));
        FindClose(handle);
        return found;
    }
    WIN32_FIND_DATAW file;
    const HANDLE handle = FindFirstFileW(WidePath(search).data(), &file);
    if (handle == INVALID_HANDLE_VALUE) return found;
    do {
        if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = Utf8FromWide(file.cFileName);
        found.push_back(FoundFile{FilePath{folder.text + "\\" + name, folder.encoding}, name, AsNumber(file.ftLastWriteTime)});
    } while (FindNextFileW(handle, &file));
    FindClose(handle);
    return found;
}

unsigned long long CurrentFileTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return AsNumber(now);
}

unsigned CreateFileForWriting(const FilePath& path, WritableFile*& file) {
    return OpenForWriting(path, GENERIC_WRITE, CREATE_ALWAYS, file);
}

unsigned OpenFileForWritingInPlace(const FilePath& path, WritableFile*& file, unsigned long long& length) {
    if (const unsigned error = OpenForWriting(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, file)) {
        return error;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file->handle, &size)) {
        const unsigned error = LastError();
        CloseHandle(file->handle);
        delete file;
        return error;
    }
    length = static_cast<unsigned long long>(size.QuadPart);
    return 0;
}

unsigned WriteToFileAt(WritableFile* file, unsigned long long offset, const std::string& bytes) {
    if (const unsigned error = MoveTo(file, offset)) return error;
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

unsigned SetFileLength(WritableFile* file, unsigned long long length) {
    if (const unsigned error = MoveTo(file, length)) return error;
    return SetEndOfFile(file->handle) ? 0 : LastError();
}

unsigned FlushAndCloseFile(WritableFile* file) {
    unsigned error = FlushFileBuffers(file->handle) ? 0 : LastError();
    // Redirectors and virtual file systems without a flush of their own have written the data.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) error = 0;
    if (!CloseHandle(file->handle) && !error) error = LastError();
    delete file;
    return error;
}

unsigned MoveFileReplacing(const FilePath& from, const FilePath& to) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // Both paths lie in one folder, and so share its encoding.
    if (from.encoding == TextEncoding::Ansi) {
        return MoveFileExA(from.text.c_str(), to.text.c_str(), flags) ? 0 : LastError();
    }
    return MoveFileExW(WidePath(from).data(), WidePath(to).data(), flags) ? 0 : LastError();
}

void DeleteFileIfPresent(const FilePath& path) {
    if (path.encoding == TextEncoding::Ansi) {
        DeleteFileA(path.text.c_str());
    } else {
        DeleteFileW(WidePath(path).data());
    }
}

void PauseMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}
