// Windows implementation of the functions declared in desktop_files.h.
#include "desktop_files.h"

#include <windows.h>
#include <shlobj.h>

struct WritableFile {
    HANDLE handle;
};

unsigned GetDesktopFolder(std::string& folder) {
    char path[4097] = {};
    const HRESULT result = SHGetFolderPathA(NULL, CSIDL_DESKTOP, NULL, 0, path);
    if (FAILED(result)) {
        return HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                           : ERROR_PATH_NOT_FOUND;
    }
    if (path[0] == '\0') return ERROR_PATH_NOT_FOUND;
    folder = path;
    return 0;
}

unsigned CreateFileForWriting(const std::string& path, WritableFile*& file) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    file = new WritableFile{handle};
    return 0;
}

unsigned WriteToFile(WritableFile* file, const std::string& bytes) {
    const char* next = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file->handle, next, left, &written, NULL)) return GetLastError();
        if (written == 0) return ERROR_HANDLE_DISK_FULL;
        next += written;
        left -= written;
    }
    return 0;
}

unsigned FlushAndCloseFile(WritableFile* file) {
    unsigned error = FlushFileBuffers(file->handle) ? 0 : GetLastError();
    if (!CloseHandle(file->handle) && !error) error = GetLastError();
    delete file;
    return error;
}

unsigned MoveFileReplacing(const std::string& from, const std::string& to) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExA(from.c_str(), to.c_str(), flags) ? 0 : GetLastError();
}

void DeleteFileIfPresent(const std::string& path) {
    DeleteFileA(path.c_str());
}

unsigned long CurrentProcessId() {
    return GetCurrentProcessId();
}
