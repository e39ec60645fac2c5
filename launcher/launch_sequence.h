#pragma once

#include "common/connection_settings.h"

// Program-wide state of one launch.
extern ConnectionSettings Settings;
extern bool SkipCredentialStore;  // set on systems older than major version 6
// Extra connection files written after the client has ended; fixed by the build.
extern bool AddProjectShortcutKz;
extern bool AddProjectShortcutUa;

// Runs the launch from start to end and returns the exit code: 0 after a complete run or a
// rejected launch name, 1 when a connection file cannot be written.
int RunLaunch();
