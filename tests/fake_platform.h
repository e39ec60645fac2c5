#pragma once

#include "build_settings.h"
#include "common/file_path.h"
#include "launcher/platform.h"

#include <map>
#include <string>
#include <vector>

// A recording stand-in for the Windows platform layer: it answers from the fields below, keeps
// files in memory and logs every call in order, one line each.
struct FakePlatform {
    std::string modulePath = "C:\\Users\\u\\Downloads\\VORKA_8$user$secret$.exe";
    // The record the program carries, with the servers it was built with.
    std::string buildRecord = "vorka_build_record=1\nversion=1.0.0\nhost.ServerUa=" VORKA_HOST_UA "\nhost.ServerRu=" VORKA_HOST_RU
                              "\nhost.ServerRuOnline=" VORKA_HOST_RU_ONLINE "\nhost.ServerKz=" VORKA_HOST_KZ
                              "\nhost.ServerKzOnline=" VORKA_HOST_KZ_ONLINE "\n";
    bool doubleByteCodePage = false;  // lead bytes as in code page 932
    unsigned long majorVersion = 10;
    std::string systemFolder = "C:\\Windows\\system32";
    std::string desktopFolder = "C:\\Users\\u\\Desktop";
    // Utf8: a folder the ANSI code page cannot spell, without a short name (desktopFolder in UTF-8).
    TextEncoding desktopEncoding = TextEncoding::Ansi;
    unsigned desktopError = 0;
    unsigned temporaryError = 0;
    unsigned createError = 0;
    unsigned writeError = 0;
    unsigned closeError = 0;
    std::vector<unsigned> moveErrors;  // one per move, in order; moves beyond the list succeed
    // What FilesMatching finds in the desktop folder: name and time last written.
    std::vector<std::pair<std::string, unsigned long long>> foundFiles;
    unsigned long long now = 1000000000000000000ull;  // CurrentFileTime, in 100 ns steps
    // A call as logged ("Create C:\\x") -> its error. A failing write puts down the first half of
    // its bytes before it fails, as a write that fills the disk does.
    std::map<std::string, unsigned> failingCalls;

    // The credential store: CredentialKey -> (user name, password). A store refused by the
    // system changes nothing.
    std::map<std::pair<CredentialType, std::string>, std::pair<std::string, std::string>> credentials;
    bool credentialStoreRefused = false;

    std::map<std::string, std::string> files;  // path -> content
    std::vector<std::string> calls;
};

extern FakePlatform Fake;

// Where the fake's store keeps an entry: targets compare without regard to case.
std::pair<CredentialType, std::string> CredentialKey(CredentialType type, const std::string& target);

// Starts every test from a fresh fake.
void ResetFake();
