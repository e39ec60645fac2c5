#pragma once

#include <string>
#include <vector>

// Conversions for the wide-character calls, for the Windows layer alone. Wide text is kept in a
// vector: std::wstring would link the runtime's whole wide string, some 40 KiB.
typedef std::vector<wchar_t> WideText;

// The text, in the code page given (CP_ACP, CP_UTF8), as UTF-16 ending in a NUL; the NUL alone
// when it is empty or does not convert.
WideText WideFromMultiByte(unsigned codePage, const std::string& text);
// The UTF-16 text, up to its first NUL, as UTF-8.
std::string Utf8FromWide(const wchar_t* wide);
