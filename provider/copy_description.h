#pragma once

#include <map>
#include <ostream>
#include <string>

// What the provider's tools say about one copy; every check is made by OpenSSL or osslsigncode.
struct InspectOptions {
    std::string trust;  // trusted roots for the signatures, "" for the system's
    std::string currentBuild;  // the bytes of the launcher in dist/, "" when there is none
    std::map<std::string, std::string> currentRecord;  // its build record
    std::string currentHelper;  // the bytes of the current build's vorka-trust.exe, beside it; "" when there is none
};

// Whether a build record is that of the customer's helper, vorka-trust.exe: no customer's copy.
bool IsHelperRecord(const std::map<std::string, std::string>& record);

// The current build that unsigned copies are compared with, and its helper beside it; none when
// the file is missing.
void UseCurrentBuild(const std::string& path, InspectOptions& options);

// What a copy at PATH named NAME (UTF-8) with the bytes EXE will do, as the launcher reads its
// name on a Windows-1251 system, with the servers built into it, and what of that is verified.
// The build's own launcher under its own name (vorka-launcher.exe) and the helper are described as
// what they are. Returns false for a file that is no valid launcher or helper of ours, after saying why.
bool DescribeCopy(const std::string& path, const std::string& name, const std::string& exe, const InspectOptions& options,
                  std::ostream& out);
