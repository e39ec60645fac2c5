// Windows implementation of the functions declared in platform.h.
#include "platform.h"

#include "common/wide_text_win32.h"
#include "process_wait_win32.h"

#include <windows.h>
#include <shellapi.h>

namespace {

// The size the shell checks in the structure's first field, on every 32-bit Windows since 95.
static_assert(sizeof(SHELLEXECUTEINFOA) == 60, "32-bit SHELLEXECUTEINFOA");
static_assert(sizeof(SHELLEXECUTEINFOW) == 60, "32-bit SHELLEXECUTEINFOW");

// Longest path the system hands out, with its terminating NUL.
const DWORD kLongestPath = 32768;

void ShowBox(const std::string& caption, const std::string& text, UINT style) {
    MessageBoxExA(NULL, text.c_str(), caption.c_str(), style, 0);
}

// Starts the program as the structure (SHELLEXECUTEINFOA or SHELLEXECUTEINFOW) says, hidden,
// and waits for it.
template <typename ExecuteInfo, typename Text>
void StartHiddenAndWait(BOOL(WINAPI* shellExecute)(ExecuteInfo*), const Text* program, const Text* parameters) {
    ExecuteInfo execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpFile = program;
    execute.lpParameters = parameters;
    execute.nShow = SW_HIDE;
    if (!shellExecute(&execute) || execute.hProcess == NULL) return;
    WaitForProcessEnd(execute.hProcess);
    CloseHandle(execute.hProcess);
}

}  // namespace

std::string OwnModulePath() {
    // A copy in a deep folder has a path longer than MAX_PATH: grow the buffer until the whole
    // path fits. A cut path (the call fills the buffer exactly) would give a wrong file name.
    std::string path;
    for (DWORD size = MAX_PATH + 1;; size = size * 2 < kLongestPath ? size * 2 : kLongestPath) {
        path.resize(size);
        const DWORD length = GetModuleFileNameA(NULL, &path[0], size);
        if (length == 0) return std::string();
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size == kLongestPath) return std::string();
    }
}

std::string OwnBuildRecord() {
    const HRSRC found = FindResourceA(NULL, "VORKA_BUILD", RT_RCDATA);
    const HGLOBAL loaded = found ? LoadResource(NULL, found) : NULL;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : NULL;
    return text ? std::string(text, SizeofResource(NULL, found)) : std::string();
}

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

unsigned long OsMajorVersion() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return 0;
    return version.dwMajorVersion;
}

void ShowInformationBox(const std::string& caption, const std::string& text) {
    ShowBox(caption, text, MB_OK | MB_ICONINFORMATION);
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
    ShowBox(caption, text, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

std::string SystemFolder() {
    char folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return std::string();
    std::string result(folder, length);
    if (result.back() == '\\') result.pop_back();
    return result;
}

void RunHiddenAndWait(const std::string& programPath, const std::string& parameters, TextEncoding parametersEncoding) {
    if (parametersEncoding == TextEncoding::Ansi) {
        StartHiddenAndWait(ShellExecuteExA, programPath.c_str(), parameters.c_str());
        return;
    }
    const WideText program = WideFromMultiByte(CP_ACP, programPath);
    const WideText wideParameters = WideFromMultiByte(CP_UTF8, parameters);
    if (program.size() <= 1 || wideParameters.size() <= 1) return;  // as if it could not be started
    StartHiddenAndWait(ShellExecuteExW, program.data(), wideParameters.data());
}
