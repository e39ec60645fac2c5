#pragma once

#include <map>
#include <string>

// What the provider's tools read from a built launcher (a 32-bit PE file) without running it.

// The build record the launcher carries as its resource VORKA_BUILD (NAME=VALUE lines: version,
// servers, switches, signer). False when the file is no PE file or carries no record, that is,
// when it is not one of our launchers.
bool ReadBuildRecord(const std::string& exe, std::map<std::string, std::string>& record);

// The Authenticode signature (PKCS#7 SignedData, DER) of the file, or "" when it is unsigned.
std::string AuthenticodeSignature(const std::string& exe);

// NAME=VALUE lines (LF or CR LF) as a map; lines without "=" are skipped.
std::map<std::string, std::string> ParseKeyValues(const std::string& text);

// The whole file's bytes, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
