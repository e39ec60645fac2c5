#pragma once

#include <string>
#include <vector>

// Conversions between the provider's UTF-8 and the launcher's Windows-1251 text.

// Windows-1251 bytes as UTF-8.
std::string Cp1251ToUtf8(const std::string& text);

// Whether the text is valid UTF-8.
bool IsValidUtf8(const std::string& text);

// The text in UTF-16 code units, as Windows counts the length of a file name.
std::size_t Utf16Length(const std::string& utf8);

// The characters of the UTF-8 text that Windows-1251 cannot hold, each once, in order of first
// appearance, as "Қ" (U+049A); empty when it can hold them all.
std::vector<std::string> CharactersOutsideCp1251(const std::string& utf8);

// The UTF-8 text as a Windows-1251 system reads it: every character the code page cannot hold
// becomes "?", as the narrow-character calls answer. The result is UTF-8 again.
std::string AsCp1251Reads(const std::string& utf8);
