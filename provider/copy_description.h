#pragma once

#include "signing/connection_file_signing.h"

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

// The signature the launcher EXE stores for the connection file whose unsigned lines are CONTENT,
// for HOST. The launcher stores one per connection file of its build: the one that verifies over
// CONTENT is found by the signature alone, then, when JUDGE_CHAIN, its signer's chain is judged
// against TRUST ("" for the system's roots). The last one tried when none verifies; isSigned is
// false when the launcher stores none for HOST.
FileVerification StoredSignature(const std::string& exe, const std::string& content, const std::string& host, bool judgeChain,
                                 const std::string& trust);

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
