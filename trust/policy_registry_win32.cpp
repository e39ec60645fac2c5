// Windows implementation of the registry calls declared in policy_registry.h.
#include "policy_registry.h"

#include <windows.h>

namespace {

// The policy is read by the 64-bit client on a 64-bit Windows: a 32-bit program reaches the
// same key only through the 64-bit view (a 32-bit Windows ignores the flag).
HKEY Root(RegistryScope scope, REGSAM& access) {
    if (scope == RegistryScope::Machine) {
        access |= KEY_WOW64_64KEY;
        return HKEY_LOCAL_MACHINE;
    }
    return HKEY_CURRENT_USER;
}

// Opens KEY of SCOPE with ACCESS, in that view; Windows' error code.
LONG OpenKey(RegistryScope scope, const std::wstring& key, REGSAM access, HKEY& opened) {
    const HKEY root = Root(scope, access);
    return RegOpenKeyExW(root, key.c_str(), 0, access, &opened);
}

}  // namespace

unsigned ReadRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name, RegistryValue& value) {
    HKEY opened;
    LONG error = OpenKey(scope, key, KEY_QUERY_VALUE, opened);
    if (error != ERROR_SUCCESS) return static_cast<unsigned>(error);
    DWORD type = 0, size = 0;
    error = RegQueryValueExW(opened, name.c_str(), NULL, &type, NULL, &size);
    // The value can change between the two calls: read until the buffer was large enough.
    while (error == ERROR_SUCCESS || error == ERROR_MORE_DATA) {
        value.data.assign(size, 0);
        error = RegQueryValueExW(opened, name.c_str(), NULL, &type, size ? &value.data[0] : NULL, &size);
        if (error == ERROR_SUCCESS) {
            value.data.resize(size);
            value.type = type;
            break;
        }
    }
    RegCloseKey(opened);
    return static_cast<unsigned>(error);
}

unsigned WriteRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name, const RegistryValue& value) {
    // RegFlushKey asks for KEY_QUERY_VALUE on the handle it flushes.
    REGSAM access = KEY_SET_VALUE | KEY_QUERY_VALUE;
    const HKEY root = Root(scope, access);
    HKEY opened;
    LONG error = RegCreateKeyExW(root, key.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE, access, NULL, &opened, NULL);
    if (error != ERROR_SUCCESS) return static_cast<unsigned>(error);
    error = RegSetValueExW(opened, name.c_str(), 0, value.type, value.data.empty() ? NULL : &value.data[0],
                           static_cast<DWORD>(value.data.size()));
    // Once set, the value is what every reader sees; the flush only hastens it to disk (Windows
    // writes it there lazily anyway). Its failure is no failed write: the caller, told so, would
    // report an unchanged policy that has changed.
    if (error == ERROR_SUCCESS) RegFlushKey(opened);
    RegCloseKey(opened);
    return static_cast<unsigned>(error);
}

unsigned DeleteRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name) {
    HKEY opened;
    LONG error = OpenKey(scope, key, KEY_SET_VALUE, opened);
    if (error != ERROR_SUCCESS) return static_cast<unsigned>(error);
    error = RegDeleteValueW(opened, name.c_str());
    RegCloseKey(opened);
    return static_cast<unsigned>(error);
}

unsigned DeleteRegistryKeyIfEmpty(RegistryScope scope, const std::wstring& key) {
    HKEY opened;
    LONG error = OpenKey(scope, key, KEY_QUERY_VALUE, opened);
    if (error != ERROR_SUCCESS) return static_cast<unsigned>(error);
    DWORD subkeys = 0, values = 0;
    error = RegQueryInfoKeyW(opened, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(opened);
    if (error != ERROR_SUCCESS || subkeys != 0 || values != 0) return static_cast<unsigned>(error);
    // RegDeleteKeyW deletes in the program's own view; RegDeleteKeyExW, which reaches the 64-bit
    // one, is missing on Windows XP, where a 32-bit Windows has one view anyway.
    typedef LONG(WINAPI * DeleteKeyEx)(HKEY, LPCWSTR, REGSAM, DWORD);
    const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    const DeleteKeyEx deleteKeyEx = advapi ? reinterpret_cast<DeleteKeyEx>(GetProcAddress(advapi, "RegDeleteKeyExW")) : NULL;
    REGSAM view = 0;
    const HKEY root = Root(scope, view);
    return static_cast<unsigned>(deleteKeyEx ? deleteKeyEx(root, key.c_str(), view, 0) : RegDeleteKeyW(root, key.c_str()));
}
