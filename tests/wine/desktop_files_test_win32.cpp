// The connection file's writer over the real platform layer, for what a run of the launcher
// cannot bring about under Wine: a desktop that only the wide calls reach (Wine makes up a short
// name for every folder), content longer than a connection file, and two temporary names asked
// for in a row. Folders and names are given as a Unicode program receives them.
//   desktop_files_test temporary-names FOLDER ansi|wide
//       asks twice for a temporary file in FOLDER; both must exist, under two names
//   desktop_files_test replace FOLDER ansi|wide NAME BYTES
//       writes BYTES bytes "n" as NAME into FOLDER as the launcher writes its connection file,
//       then starts the system's mstsc.exe on the file as the launcher does; prints the result
//       and exits with the error code (0: written)
#include "common/wide_text_win32.h"
#include "connection_file/connection_file.h"
#include "launcher/platform.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string InCodePage(UINT codePage, const wchar_t* text) {
    char converted[4 * MAX_PATH] = {};
    WideCharToMultiByte(codePage, 0, text, -1, converted, sizeof converted, NULL, NULL);
    return converted;
}

FilePath FolderArgument(const wchar_t* folder, const wchar_t* encoding) {
    if (lstrcmpW(encoding, L"wide") == 0) return FilePath{Utf8FromWide(folder), TextEncoding::Utf8};
    return FilePath{InCodePage(CP_ACP, folder), TextEncoding::Ansi};
}

bool Exists(const FilePath& path) {
    const DWORD attributes = path.encoding == TextEncoding::Utf8
                                 ? GetFileAttributesW(WideFromMultiByte(CP_UTF8, path.text).data())
                                 : GetFileAttributesA(path.text.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int TemporaryNames(const FilePath& folder) {
    FilePath first, second;
    const unsigned firstError = CreateTemporaryFile(folder, "~vk", first);
    const unsigned secondError = CreateTemporaryFile(folder, "~vk", second);
    std::printf("%u %s\n%u %s\n", firstError, first.text.c_str(), secondError, second.text.c_str());
    const bool twoFiles = !firstError && !secondError && first.text != second.text && Exists(first) && Exists(second);
    DeleteFileIfPresent(first);
    DeleteFileIfPresent(second);
    return twoFiles ? 0 : 1;
}

int Replace(const FilePath& folder, const wchar_t* name, const wchar_t* bytes) {
    const std::string content(static_cast<std::size_t>(_wtoi(bytes)), 'n');
    FilePath written;
    const unsigned error = ReplaceFileInFolder(folder, InCodePage(CP_ACP, name), content, written);
    std::printf("error %u\n", error);
    if (error) return static_cast<int>(error);
    RunHiddenAndWait(SystemFolder() + "\\mstsc.exe", "\"" + written.text + "\"", written.encoding);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == NULL) return 2;
    int result = 2;
    if (count == 4 && lstrcmpW(arguments[1], L"temporary-names") == 0) {
        result = TemporaryNames(FolderArgument(arguments[2], arguments[3]));
    } else if (count == 6 && lstrcmpW(arguments[1], L"replace") == 0) {
        result = Replace(FolderArgument(arguments[2], arguments[3]), arguments[4], arguments[5]);
    } else {
        std::printf("usage: desktop_files_test temporary-names FOLDER ansi|wide\n"
                    "       desktop_files_test replace FOLDER ansi|wide NAME BYTES\n");
    }
    LocalFree(arguments);
    return result;
}
