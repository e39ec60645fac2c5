#pragma once

// Tells whether a byte opens a double-byte character in the ANSI code page in force (932, 936,
// 949 and 950 have such characters). The byte after a lead byte is its trail byte, whatever its
// value: in code page 932 "ソ" is 83 5C, and that 5C is no backslash.
using LeadByteTest = bool (*)(unsigned char byte);
