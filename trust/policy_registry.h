#pragma once

#include <string>
#include <vector>

// What the trust tool asks of the registry. Keys are under HKEY_LOCAL_MACHINE (machine scope,
// its 64-bit view on a 64-bit Windows, which the 64-bit client reads) or HKEY_CURRENT_USER. Each
// call that can fail returns 0 or the system's error code. The program links
// policy_registry_win32.cpp; the native tests link a recording fake in its place.

enum class RegistryScope { Machine, User };

const unsigned kRegistryString = 1;  // REG_SZ
const unsigned kRegistryExpandString = 2;  // REG_EXPAND_SZ
const unsigned kRegistryDword = 4;  // REG_DWORD
const unsigned kRegistryMultiString = 7;  // REG_MULTI_SZ

const unsigned kErrorFileNotFound = 2;  // no such key or value
const unsigned kErrorAccessDenied = 5;

struct RegistryValue {
    unsigned type = 0;
    std::vector<unsigned char> data;  // as stored, terminating NULs included
};

unsigned ReadRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name, RegistryValue& value);
// Creates the key when it is missing.
unsigned WriteRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name, const RegistryValue& value);
unsigned DeleteRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name);
// Deletes the key where it holds no value and no subkey; one that holds any stays, and is no error.
unsigned DeleteRegistryKeyIfEmpty(RegistryScope scope, const std::wstring& key);

// REG_SZ data as text: UTF-16LE code units up to the first NUL (Windows' readers stop there).
std::wstring RegistryText(const RegistryValue& value);
// The text as REG_SZ data, with its terminating NUL.
RegistryValue RegistryString(const std::wstring& text);
