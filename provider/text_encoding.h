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

// One character of UTF-8 text: its bytes, its code point, and its position (counting from 1).
struct TextCharacter {
    std::string bytes;
    long codePoint = 0;
    std::size_t position = 0;
};

// The characters of valid UTF-8 text, in order (up to the first malformed sequence).
std::vector<TextCharacter> CharactersOf(const std::string& utf8);

// Whether Windows-1251 holds the character.
bool InCp1251(const TextCharacter& character);

// The characters of the UTF-8 text that Windows-1251 cannot hold, each once, in order of first
// appearance, as "Қ" (U+049A); empty when it can hold them all.
std::vector<std::string> CharactersOutsideCp1251(const std::string& utf8);

// The UTF-8 text as a Windows-1251 system reads it: the narrow-character calls turn a character
// the code page cannot hold into its best fit ("é" into "e", "＄" into "$"), or, when it has none,
// into "?" for each of its UTF-16 units, so a character beyond U+FFFF (an emoji, two units)
// becomes "??". The result is UTF-8 again.
std::string AsCp1251Reads(const std::string& utf8);

// "U+049A": a code point as the messages name it.
std::string CodePointText(long codePoint);

// "1st", "2nd", "3rd", "4th", ..., "11th", "21st": a position as the messages name it.
std::string Ordinal(std::size_t number);
