// The least the launcher's work can cost, for the benchmark's limit: two hidden runs of cmdkey,
// each waited for, then the client started, as the launcher does, with nothing else around them.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

HANDLE StartHidden(const std::string& program, const char* parameters) {
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpFile = program.c_str();
    execute.lpParameters = parameters;
    execute.nShow = SW_HIDE;
    return ShellExecuteExA(&execute) ? execute.hProcess : NULL;
}

void RunHiddenAndWait(const std::string& program, const char* parameters) {
    const HANDLE process = StartHidden(program, parameters);
    if (process == NULL) return;
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, MAX_PATH);
    const std::string system = folder;
    RunHiddenAndWait(system + "\\cmdkey.exe", " /delete:termsrv/limit");
    RunHiddenAndWait(system + "\\cmdkey.exe", " /generic:termsrv/limit /user:\"bench\" /pass:\"bench\"");
    const HANDLE client = StartHidden(system + "\\mstsc.exe", "\"limit.rdp\"");
    if (client != NULL) CloseHandle(client);
    return client != NULL ? 0 : 1;
}
