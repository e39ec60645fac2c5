// The earlier way of waiting, for comparison in the benchmark only: read the exit code again
// and again until it is no longer STILL_ACTIVE.
#include "launcher/process_wait_win32.h"

#include <windows.h>

void WaitForProcessEnd(void* process) {
    DWORD exitCode = STILL_ACTIVE;
    while (GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE) {
    }
}
