#include "process_wait_win32.h"

#include <windows.h>

void WaitForProcessEnd(void* process) {
    // Blocking on the handle costs no processor time, however long the remote session lasts,
    // and ends also for a child whose exit code happens to be STILL_ACTIVE (259).
    WaitForSingleObject(process, INFINITE);
}
