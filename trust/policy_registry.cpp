#include "policy_registry.h"

std::wstring RegistryText(const RegistryValue& value) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const wchar_t unit = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

RegistryValue RegistryString(const std::wstring& text) {
    RegistryValue value;
    value.type = kRegistryString;
    for (const wchar_t unit : text) {
        value.data.push_back(static_cast<unsigned char>(unit & 0xFF));
        value.data.push_back(static_cast<unsigned char>((unit >> 8) & 0xFF));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}
