#pragma once

#include "launcher/launch_name.h"

#include <string>
#include <vector>

// A copy's name (UTF-8, as on the provider's disk) as the launcher reads it on a Windows-1251
// system: characters the code page cannot hold arrive as "?". The fields are UTF-8 again.
LaunchName ReadLaunchNameAsLauncher(const std::string& fileName);

// The forms in which the password of the copy named FILE_NAME can show, longest first: as given,
// and as the launcher reads it after the code page ("pw??" for "pwҚ张"). Empty when the name
// holds no password.
std::vector<std::string> PasswordForms(const std::string& fileName);

// The same forms of the password itself.
std::vector<std::string> FormsOfPassword(const std::string& password);

// The text with every occurrence of every form shown as "********".
std::string Masked(const std::string& text, const std::vector<std::string>& forms);

// The path with its copy's password masked wherever it stands in the file name.
std::string MaskedPath(const std::string& path);
