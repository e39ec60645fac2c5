#pragma once

#include "launcher/launch_name.h"

#include <string>

// A copy's name (UTF-8, as on the provider's disk) as the launcher reads it on a Windows-1251
// system: characters the code page cannot hold arrive as "?". The fields are UTF-8 again.
LaunchName ReadLaunchNameAsLauncher(const std::string& fileName);

// The path with the password in its file name (between the second and third "$") shown as
// asterisks.
std::string MaskedPath(const std::string& path);
