// The launcher's entry point. It takes no arguments: everything comes from its own file name.
#include "launch_sequence.h"

#include <windows.h>

namespace {

// Not declared for the oldest Windows the launcher builds for; looked up at run time.
const DWORD kLoadLibrarySearchSystem32 = 0x00000800;

// Keeps DLLs from being loaded out of the launcher's own folder (Downloads, as a rule), where a
// planted DLL would run with the customer's password at hand. Both calls are looked up at run
// time: SetDllDirectoryA came with XP SP1, SetDefaultDllDirectories with an update of Windows 7.
void RestrictDllSearch() {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == NULL) return;

    typedef BOOL(WINAPI * SetDllDirectoryFunction)(LPCSTR);
    const SetDllDirectoryFunction setDllDirectory = reinterpret_cast<SetDllDirectoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDllDirectoryA")));
    if (setDllDirectory != NULL) setDllDirectory("");

    // On Vista (6.0) restricting the default directories broke calls into the shell.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return;
    if (version.dwMajorVersion < 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion == 0)) {
        return;
    }
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    const SetDefaultDllDirectoriesFunction setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories != NULL) setDefaultDllDirectories(kLoadLibrarySearchSystem32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    return RunLaunch();
}
