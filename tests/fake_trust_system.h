#pragma once

#include "trust/certificate_trust.h"
#include "trust/policy_registry.h"
#include "trust/system_facts.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// A recording stand-in for the trust tool's Windows layer: a registry in memory (both scopes),
// the facts the report reads, and a log of every registry change in order.
struct FakeTrustSystem {
    std::map<std::wstring, RegistryValue> registry;  // RegistryPath(scope, key, name) -> value
    unsigned readError = 0;  // for every read, when set
    unsigned writeError = 0;  // for every write, when set
    bool writeDropsFirstEntry = false;  // a write stores the list without its first entry
    bool writeLost = false;  // a write reports success and stores nothing
    std::vector<std::wstring> changes;  // "write PATH", "delete PATH", "delete key KEY", "add anchor", "remove anchor"
    ChainCheck chain;  // what the chain engine says of a certificate that is no anchor; trusted at first
    bool anchorTrusts = true;  // an anchor makes the chain trusted (false: an issued certificate)
    bool endEntity = true;
    bool selfIssued = true;
    unsigned anchorError = 0;  // for every change of the trusted roots, when set
    std::set<std::string> anchors;  // the computer's trusted roots that tests planted or /add added
    std::wstring otherWriter;  // when set, a write is followed by another program's, storing this text
    unsigned lockError = 0;  // LockTrustWriters fails with it
    bool locked = false;
    unsigned changesUnlocked = 0;  // registry changes made while the writers' lock was not held

    SystemVersion version;
    unsigned ansiCodePage = 1251, oemCodePage = 866;
    std::map<std::wstring, std::wstring> fileVersions;  // system file name -> version
    std::vector<std::wstring> processes;
    unsigned credentialError = 0;
    std::vector<StoredCredential> credentials;
    DesktopFolder desktop;
    std::map<std::wstring, std::string> files;  // path -> bytes
    std::map<std::string, SignatureCheck> signatures;  // signature text -> what checking it gives
    std::vector<std::string> checkedTexts;  // the signed texts given to the check, in order
};

extern FakeTrustSystem TrustFake;

void ResetTrustFake();
std::wstring RegistryPath(RegistryScope scope, const std::wstring& key, const std::wstring& name);
