#include "wide_text.h"

#include "common/hidden_characters.h"

std::string Utf8(const std::wstring& text) {
    std::string out;
    for (std::wstring::size_type i = 0; i < text.size(); ++i) {
        unsigned long c = static_cast<unsigned long>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned long>(text[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring WideFromUtf8(const char* utf8) {
    std::wstring wide;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned long c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= (0x3F >> more);
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (c >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
    }
    return wide;
}

std::wstring DecimalText(unsigned long long number) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + number % 10));
        number /= 10;
    } while (number != 0);
    return digits;
}

std::wstring AsciiUpperCase(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

std::wstring RussianDate(const std::wstring& opensslDate) {
    static const wchar_t kMonths[] = L"JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::wstring::size_type month = std::wstring(kMonths).find(opensslDate.substr(0, 3));
    // "Mon DD HH:MM:SS YYYY GMT", the day padded with a space.
    if (opensslDate.size() != 24 || month == std::wstring::npos || month % 3 != 0 || opensslDate.compare(20, 4, L" GMT") != 0) {
        return opensslDate;
    }
    const std::wstring monthNumber = DecimalText(month / 3 + 1);
    const std::wstring day = opensslDate[4] == L' ' ? L"0" + opensslDate.substr(5, 1) : opensslDate.substr(4, 2);
    return day + L"." + (monthNumber.size() == 1 ? L"0" : L"") + monthNumber + L"." + opensslDate.substr(16, 4);
}

std::wstring Printable(const std::wstring& text) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring shown;
    for (std::wstring::size_type i = 0; i < text.size(); ++i) {
        unsigned long code = static_cast<unsigned long>(text[i]);
        std::wstring::size_type units = 1;
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned long>(text[i + 1]) - 0xDC00);
            units = 2;
        }
        if (code == L'\r') {
            shown += L"\\r";
        } else if (code == L'\n') {
            shown += L"\\n";
        } else if (code == L'\t') {
            shown += L"\\t";
        } else if (code < 0x20 || code == 0x7F) {
            shown += std::wstring(L"\\x") + kDigits[code >> 4] + kDigits[code & 0xF];
        } else if (IsHiddenCharacter(code)) {
            const int digits = code > 0xFFFF ? 8 : 4;
            shown += code > 0xFFFF ? L"\\U" : L"\\u";
            for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) shown += kDigits[(code >> shift) & 0xF];
        } else {
            shown += text.substr(i, units);
        }
        i += units - 1;
    }
    return shown;
}
