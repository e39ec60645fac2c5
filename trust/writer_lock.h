#pragma once

// One writer of the machine's trust at a time, across processes: two /add runs at once (a
// deployment tool starting it on every login, an administrator by hand) would otherwise each
// read the list, add their own entries and write it back, and the later write would drop the
// earlier one's. The program links writer_lock_win32.cpp; the native tests link a recording fake.

// Waits for the other writers to finish; 0, or the system's error code (nothing is locked then).
unsigned LockTrustWriters();
void UnlockTrustWriters();
