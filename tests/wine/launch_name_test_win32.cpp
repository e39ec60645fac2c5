// Reads the three fields back from the program's own name, over the real platform layer.
// Started under its build name, it copies itself to a customer's name, runs the copy and
// reports what the copy read.
// With the argument "932" it expects the Japanese code page and a name whose double-byte
// character ends in a backslash byte.
#include "launcher/launch_name.h"
#include "child_process.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Expected {
    const char* fileName;
    const char* profileKey;
    const char* userName;
    const char* password;
};

// This file is compiled to Windows-1251: the Cyrillic names arrive as the launcher sees them
// on a Russian system. "\x83\x5C" is KATAKANA SO in code page 932.
const Expected kRussian = {"VORKA_TEV$Иван$пароль$.exe", "VORKA_TEV", "Иван", "пароль"};
const Expected kJapanese = {"VORKA_8$\x83\x5C\x83\x5C$p\x83\x5C$.exe", "VORKA_8", "\x83\x5C\x83\x5C", "p\x83\x5C"};

int CheckOwnName(const Expected& expected) {
    ConnectionSettings settings;
    ParseLaunchName(settings);
    const bool ok = settings.profileKey == expected.profileKey && settings.userName == expected.userName &&
                    settings.password == expected.password;
    if (!ok) {
        std::printf("read key [%s] user [%s] password [%s]\n", settings.profileKey.c_str(),
                    settings.userName.c_str(), settings.password.c_str());
    }
    return ok ? 0 : 1;
}

int RunCopy(const std::string& folder, const Expected& expected, const char* mode) {
    const std::string copy = folder + "\\" + expected.fileName;
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    if (!CopyFileA(self, copy.c_str(), FALSE)) {
        std::printf("cannot copy to %s: error %lu\n", copy.c_str(), GetLastError());
        return 1;
    }
    const long exitCode = RunChildAndWait(copy, "\"" + copy + "\" " + mode);
    DeleteFileA(copy.c_str());
    std::printf("%s: %s\n", exitCode == 0 ? "ok" : "FAILED", copy.c_str());
    return exitCode == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool japanese = argc > 1 && std::strcmp(argv[1], "932") == 0;
    const Expected& expected = japanese ? kJapanese : kRussian;
    if (!HasAnsiCodePage(japanese ? 932 : 1251)) return 1;

    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    if (std::strchr(self, '$') != NULL) return CheckOwnName(expected);

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder(temp);
    folder.pop_back();
    return RunCopy(folder, expected, japanese ? "932" : "");
}
