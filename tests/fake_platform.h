#pragma once

#include <map>
#include <string>
#include <vector>

// A recording stand-in for the Windows platform layer: it answers from the fields below, keeps
// files in memory and logs every call in order, one line each.
struct FakePlatform {
    std::string modulePath = "C:\\Users\\u\\Downloads\\VORKA_8$user$secret$.exe";
    bool doubleByteCodePage = false;  // lead bytes as in code page 932
    unsigned long majorVersion = 10;
    std::string systemFolder = "C:\\Windows\\system32";
    std::string desktopFolder = "C:\\Users\\u\\Desktop";
    unsigned desktopError = 0;
    unsigned temporaryError = 0;
    unsigned createError = 0;
    unsigned writeError = 0;
    unsigned closeError = 0;
    std::vector<unsigned> moveErrors;  // one per move, in order; moves beyond the list succeed
    std::vector<std::string> oldFiles;  // what FilesOlderThan finds
    std::map<std::string, unsigned> failingCalls;  // a call as logged ("Create C:\\x") -> its error

    std::map<std::string, std::string> files;  // path -> content
    std::vector<std::string> calls;
};

extern FakePlatform Fake;

// Starts every test from a fresh fake.
void ResetFake();
