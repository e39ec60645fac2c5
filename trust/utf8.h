#pragma once

#include <string>

// UTF-16 text (one code unit per wchar_t, as Windows has it) or UTF-32 text (as the native
// tests' wchar_t has it) as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf8(const std::wstring& text);
