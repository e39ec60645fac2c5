#pragma once

#include <string>

// Small helpers for the tool's UTF-16 text (one code unit per wchar_t, as Windows has it; the
// native tests' wchar_t holds UTF-32, which the same code handles).

// The text as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf8(const std::wstring& text);
// UTF-8 text, up to its NUL, as UTF-16.
std::wstring WideFromUtf8(const char* utf8);

// The number in decimal digits.
std::wstring DecimalText(unsigned long long number);

// The text with the letters a to z in upper case and every other character as it is: thumbprints,
// host names and credential targets compare so.
std::wstring AsciiUpperCase(std::wstring text);

// An end date as openssl prints it ("Jan 23 04:13:41 2028 GMT", "Dec  8 ...") as a Russian
// reader writes it: "23.01.2028"; a text of another form as it is.
std::wstring RussianDate(const std::wstring& opensslDate);

// Text read from this PC (a registry value, a credential's target, a certificate's name) as the
// report shows it: every hidden character (common/hidden_characters.h) as an escape, "\r", "\n",
// "\t", "\x1b", "\u0085", "\u202e", "\U000e0001", as the provider's inspect shows them, so that
// a CR LF inside a value cannot write a line of its own into the report, nor a right-to-left
// override make it read otherwise.
std::wstring Printable(const std::wstring& text);
