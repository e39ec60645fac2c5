#include "wide_text_win32.h"

#include <windows.h>

WideText WideFromMultiByte(unsigned codePage, const std::string& text) {
    const int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, NULL, 0);
    if (length <= 1) return WideText(1, L'\0');
    WideText wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
    if (length <= 1) return std::string();
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, NULL, NULL);
    utf8.resize(static_cast<std::size_t>(length) - 1);
    return utf8;
}
