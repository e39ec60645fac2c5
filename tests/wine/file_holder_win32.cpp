// Holds a file open for reading, as a virus scanner or the search indexer does for a moment after
// a file changes: file_holder PATH SHARE READY RELEASE, SHARE being r, rw or rwd (the share mode
// granted to others), with m to map a view of it as well. It creates the file READY once it
// holds PATH, and lets go when the file RELEASE exists (a minute at most).
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::printf("usage: file_holder PATH r|rw|rwd[m] READY RELEASE\n");
        return 2;
    }
    DWORD share = FILE_SHARE_READ;
    if (std::strchr(argv[2], 'w') != NULL) share |= FILE_SHARE_WRITE;
    if (std::strchr(argv[2], 'd') != NULL) share |= FILE_SHARE_DELETE;
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    // m: also maps a view of the file, as a scanner reading it through a section does.
    if (std::strchr(argv[2], 'm') != NULL) {
        const HANDLE mapping = CreateFileMappingA(held, NULL, PAGE_READONLY, 0, 0, NULL);
        if (mapping == NULL || MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) == NULL) {
            std::printf("cannot map %s: error %lu\n", argv[1], GetLastError());
            return 1;
        }
    }
    const HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    for (int waited = 0; waited < 600 && GetFileAttributesA(argv[4]) == INVALID_FILE_ATTRIBUTES; ++waited) Sleep(100);
    CloseHandle(held);
    return 0;
}
