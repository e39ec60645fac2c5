// The least a launcher can do, for the benchmark's baseline: start the client and end.
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, MAX_PATH);
    const std::string client = std::string(folder) + "\\mstsc.exe";
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof execute;
    execute.lpFile = client.c_str();
    execute.lpParameters = "\"baseline.rdp\"";
    execute.nShow = SW_HIDE;
    return ShellExecuteExA(&execute) ? 0 : 1;
}
