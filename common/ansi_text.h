#pragma once

#include <string>

// Tells whether a byte opens a double-byte character in the ANSI code page in force (932, 936,
// 949 and 950 have such characters). The byte after a lead byte is its trail byte, whatever its
// value: in code page 932 "ソ" is 83 5C, and that 5C is no backslash.
using LeadByteTest = bool (*)(unsigned char byte);

// The text with the letters A to Z in lower case and every other byte as it is: setting names of
// connection files and file names compare so, whatever the code page.
inline std::string AsciiLowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
