#pragma once

#include "launcher/product_profiles.h"

#include <string>
#include <vector>

// What the provider's tool finds of a customer's copy before it writes one.
struct CopyNameCheck {
    std::string fileName;  // KEY$USER$PASSWORD$.exe, UTF-8 as on the provider's disk
    const ProductProfile* profile = nullptr;
    std::vector<std::string> errors;  // any one refuses the copy; each names its field
    std::vector<std::string> warnings;
};

// The row of the profile table with exactly this key, or null.
const ProductProfile* FindProfile(const std::string& key);

// Checks a copy's name for profile KEY, user name USER and password PASSWORD (all UTF-8): the
// key is a row of the table, both fields are non-empty file name text without "$" and within
// Windows-1251 (with FORCE, characters outside it only warn), the name fits Windows and this
// machine's file system, and the launcher splits it back into exactly these three fields. Every
// problem is named at once; the password's characters only by their positions.
CopyNameCheck CheckCopyName(const std::string& key, const std::string& userName, const std::string& password,
                            bool force = false);

// The file name as Windows compares names: each character in upper case by Unicode's simple
// mapping, as the file system's table of upper-case letters has it, so that "VORKA_8$dup$..." and
// "VORKA_8$DUP$...", or "ёлка" and "Ёлка", are one file on the customer's Windows and on a share.
std::u32string WindowsComparedName(const std::string& fileName);
