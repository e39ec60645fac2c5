/*
 * Plays the registry, the trusted roots and the system facts for the trust code, out of the global
 * TrustFake. Registry values sit in one map under the text RegistryPath builds, so reads, writes
 * and deletes meet on the same key. Writes, value deletions and anchor changes are logged in
 * changes, and counted in changesUnlocked while locked is false, before any error is returned, so
 * failed attempts show too. Tests call ResetTrustFake first and then set what should differ.
 */
#include "fake_trust_system.h"

#include "trust/writer_lock.h"

#include <algorithm>

FakeTrustSystem TrustFake;

void ResetTrustFake() {
    TrustFake = FakeTrustSystem();
    TrustFake.chain.verdict = ChainVerdict::Trusted;
    TrustFake.version = SystemVersion{10, 0, 22631};
    TrustFake.desktop.path = L"C:\\Users\\u\\Desktop";
    TrustFake.desktop.ansiExact = true;
}

std::wstring RegistryPath(RegistryScope scope, const std::wstring& key, const std::wstring& name) {
    return (scope == RegistryScope::Machine ? L"HKLM\\" : L"HKCU\\") + key + L"\\" + name;
}

unsigned ReadRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name, RegistryValue& value) {
    if (TrustFake.readError) return TrustFake.readError;
    const auto found = TrustFake.registry.find(RegistryPath(scope, key, name));
    if (found == TrustFake.registry.end()) return kErrorFileNotFound;
    value = found->second;
    return 0;
}

unsigned WriteRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name, const RegistryValue& value) {
    const std::wstring path = RegistryPath(scope, key, name);
    TrustFake.changes.push_back(L"write " + path);
    if (!TrustFake.locked) ++TrustFake.changesUnlocked;
    if (TrustFake.writeError) return TrustFake.writeError;
    // The other program's text lands instead of the caller's value while the call reports success,
    // so only reading back reveals it. Clearing otherWriter limits this to one write.
    if (!TrustFake.otherWriter.empty()) {
        TrustFake.registry[path] = RegistryString(TrustFake.otherWriter);
        TrustFake.otherWriter.clear();
        return 0;
    }
    if (TrustFake.writeLost) {
        TrustFake.writeLost = false;
        return 0;
    }
    RegistryValue stored = value;
    if (TrustFake.writeDropsFirstEntry) {
        TrustFake.writeDropsFirstEntry = false;  // the restore that follows is stored as given
        const std::wstring text = RegistryText(value);
        // "a,b,c" becomes "b,c": the comma is at 1, so the text is cut from 2. Without a comma
        // npos + 1 wraps to 0 and the text is stored whole.
        stored = RegistryString(text.substr(std::min(text.size(), text.find(L',') + 1)));
    }
    TrustFake.registry[path] = stored;
    return 0;
}

unsigned DeleteRegistryValue(RegistryScope scope, const std::wstring& key, const std::wstring& name) {
    const std::wstring path = RegistryPath(scope, key, name);
    TrustFake.changes.push_back(L"delete " + path);
    if (!TrustFake.locked) ++TrustFake.changesUnlocked;
    return TrustFake.registry.erase(path) ? 0 : kErrorFileNotFound;
}

unsigned DeleteRegistryKeyIfEmpty(RegistryScope scope, const std::wstring& key) {
    // Keys are the paths' prefixes: one holds something while a value's path begins with it.
    const std::wstring prefix = RegistryPath(scope, key, L"");
    // prefix ends in a backslash, so values of a key K2 do not count as content of K, while values
    // in subkeys of K do.
    for (const auto& value : TrustFake.registry) {
        if (value.first.compare(0, prefix.size(), prefix) == 0) return 0;
    }
    TrustFake.changes.push_back(L"delete key " + prefix.substr(0, prefix.size() - 1));
    if (!TrustFake.locked) ++TrustFake.changesUnlocked;
    return 0;
}

SystemVersion ReadSystemVersion() {
    return TrustFake.version;
}

unsigned AnsiCodePage() {
    return TrustFake.ansiCodePage;
}

unsigned OemCodePage() {
    return TrustFake.oemCodePage;
}

std::wstring SystemFileVersion(const std::wstring& fileName) {
    const auto found = TrustFake.fileVersions.find(fileName);
    return found == TrustFake.fileVersions.end() ? std::wstring() : found->second;
}

bool ProcessRuns(const std::wstring& fileName) {
    return std::find(TrustFake.processes.begin(), TrustFake.processes.end(), fileName) != TrustFake.processes.end();
}

unsigned ReadCredentials(std::vector<StoredCredential>& credentials) {
    credentials = TrustFake.credentials;
    return TrustFake.credentialError;
}

DesktopFolder ReadDesktopFolder() {
    return TrustFake.desktop;
}

FileRead ReadFileBytes(const std::wstring& path, unsigned long largest, std::string& bytes, unsigned long long& size) {
    const auto found = TrustFake.files.find(path);
    if (found == TrustFake.files.end()) return FileRead::Absent;
    // Set before the limit is tested, so a caller learns the size of a file it does not get. A
    // file of exactly largest bytes is still read.
    size = found->second.size();
    if (size > largest) return FileRead::TooLarge;
    bytes = found->second;
    return FileRead::Read;
}

unsigned WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    TrustFake.files[path] = bytes;
    return 0;
}

std::wstring WideFromCp1251(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the tests give ASCII names
}

SignatureCheck CheckDetachedSignature(const std::string& signedText, const std::string& signature) {
    // The signature text alone picks the result; the signed text is recorded so that a test can
    // check what was passed in.
    TrustFake.checkedTexts.push_back(signedText);
    const auto found = TrustFake.signatures.find(signature);
    return found == TrustFake.signatures.end() ? SignatureCheck() : found->second;
}

unsigned LockTrustWriters() {
    // A failed lock leaves locked as it was, so changes made in spite of the failure are counted
    // as unlocked.
    if (TrustFake.lockError) return TrustFake.lockError;
    TrustFake.locked = true;
    return 0;
}

void UnlockTrustWriters() {
    TrustFake.locked = false;
}

ChainCheck CheckCertificateChain(const std::string& certificate) {
    // Adding an anchor can thus turn a certificate that chain rejects into a trusted one, unless
    // anchorTrusts is false.
    if (TrustFake.anchorTrusts && TrustFake.anchors.count(certificate)) return ChainCheck{ChainVerdict::Trusted, 0};
    return TrustFake.chain;
}

bool IsEndEntityCertificate(const std::string&) {
    return TrustFake.endEntity;
}

bool IsSelfIssuedCertificate(const std::string&) {
    return TrustFake.selfIssued;
}

unsigned AddTrustAnchor(const std::string& certificate) {
    TrustFake.changes.push_back(L"add anchor");
    if (!TrustFake.locked) ++TrustFake.changesUnlocked;
    if (TrustFake.anchorError) return TrustFake.anchorError;
    // insert reports whether the certificate was new; a second add of the same bytes leaves the
    // set alone and returns kAnchorExists.
    return TrustFake.anchors.insert(certificate).second ? 0 : kAnchorExists;
}

unsigned RemoveTrustAnchor(const std::string& certificate) {
    TrustFake.changes.push_back(L"remove anchor");
    if (!TrustFake.locked) ++TrustFake.changesUnlocked;
    if (TrustFake.anchorError) return TrustFake.anchorError;
    return TrustFake.anchors.erase(certificate) ? 0 : kErrorFileNotFound;
}
