#include "text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace {

// Converts all of the text, or fails on the first byte that cannot be converted.
bool Convert(const char* to, const char* from, const std::string& text, std::string& converted) {
    const iconv_t conversion = iconv_open(to, from);
    if (conversion == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input = text;
    char* in = &input[0];
    std::size_t inLeft = input.size();
    std::string output(4 * input.size() + 4, '\0');
    char* out = &output[0];
    std::size_t outLeft = output.size();
    const bool ok = iconv(conversion, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(conversion);
    if (!ok) return false;
    output.resize(output.size() - outLeft);
    converted = output;
    return true;
}

// The code point of the UTF-8 sequence at text[i], advancing i; -1 on a malformed sequence.
long NextCodePoint(const std::string& text, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int length;
    long codePoint;
    if ((lead & 0xE0) == 0xC0) { length = 1; codePoint = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 2; codePoint = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 3; codePoint = lead & 0x07; }
    else return -1;
    for (int k = 0; k < length; ++k, ++i) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return -1;
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    static const long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return -1;
    }
    return codePoint;
}

}  // namespace

std::vector<TextCharacter> CharactersOf(const std::string& utf8) {
    std::vector<TextCharacter> characters;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const long codePoint = NextCodePoint(utf8, i);
        if (codePoint < 0) break;
        characters.push_back({utf8.substr(start, i - start), codePoint, characters.size() + 1});
    }
    return characters;
}

bool InCp1251(const TextCharacter& character) {
    std::string converted;
    return character.codePoint < 0x80 || Convert("CP1251", "UTF-8", character.bytes, converted);
}

std::vector<std::string> CharactersOutsideCp1251(const std::string& utf8) {
    std::vector<std::string> found;
    std::vector<std::string> seen;
    for (const TextCharacter& character : CharactersOf(utf8)) {
        if (InCp1251(character)) continue;
        bool again = false;
        for (const std::string& old : seen) again = again || old == character.bytes;
        if (again) continue;
        seen.push_back(character.bytes);
        found.push_back("\"" + character.bytes + "\" (" + CodePointText(character.codePoint) + ")");
    }
    return found;
}

std::string AsCp1251Reads(const std::string& utf8) {
    std::string read;
    for (const TextCharacter& character : CharactersOf(utf8)) {
        if (InCp1251(character)) read += character.bytes;
        else read += character.codePoint >= 0x10000 ? "??" : "?";
    }
    return read;
}

std::string CodePointText(long codePoint) {
    char text[24];
    std::snprintf(text, sizeof text, "U+%04lX", codePoint);
    return text;
}

std::string Ordinal(std::size_t number) {
    const std::size_t lastTwo = number % 100, last = number % 10;
    const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    return std::to_string(number) + suffix;
}

std::string Cp1251ToUtf8(const std::string& text) {
    std::string converted;
    return Convert("UTF-8", "CP1251", text, converted) ? converted : text;
}

bool IsValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        if (NextCodePoint(text, i) < 0) return false;
    }
    return true;
}

std::size_t Utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) units += NextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return units;
}
