#pragma once

#include <string>

// How the text of a path or a parameter is encoded for the system calls that take it.
enum class TextEncoding {
    Ansi,  // the ANSI code page, byte for byte as the narrow-character calls take it
    Utf8,  // UTF-8, converted for the wide-character calls
};

// A path as the file calls take it. Paths are ANSI text, except on a desktop whose folder name
// the ANSI code page cannot spell and that has no short name it can: there only the wide calls
// reach the files, and the paths are kept in UTF-8.
struct FilePath {
    std::string text;
    TextEncoding encoding = TextEncoding::Ansi;
};
