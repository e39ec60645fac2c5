// Windows implementation of writer_lock.h: a named mutex in the global namespace, so that runs in
// other sessions (a service, another user's) wait as well. XP has the namespace too.
#include "writer_lock.h"

#include <windows.h>

namespace {

const wchar_t kMutexName[] = L"Global\\VORKA-trust-writer";
HANDLE held = NULL;

// Long enough for any run that reads and writes a policy of tens of thousands of entries; a run
// that holds the lock longer has hung, and this one says so rather than waiting for ever.
const DWORD kWaitMilliseconds = 120000;

}  // namespace

unsigned LockTrustWriters() {
    const HANDLE mutex = CreateMutexW(NULL, FALSE, kMutexName);
    if (mutex == NULL) return GetLastError();
    const DWORD waited = WaitForSingleObject(mutex, kWaitMilliseconds);
    // Abandoned: the last writer ended without unlocking; what it left is read afresh anyway.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        held = mutex;
        return 0;
    }
    const unsigned error = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    CloseHandle(mutex);
    return error;
}

void UnlockTrustWriters() {
    if (held == NULL) return;
    ReleaseMutex(held);
    CloseHandle(held);
    held = NULL;
}
