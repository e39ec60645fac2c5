/*
 * Answers the launcher's platform calls from the global Fake instead of Windows. A test resets
 * Fake, sets the fields it cares about, runs the launcher code and then compares Fake.calls,
 * Fake.files and Fake.credentials. Functions that use FailingCall log their line first, because it
 * looks up the line logged last. File contents live in Fake.files from the first write on; a
 * WritableFile is only a handle, made by CreateFileForWriting or OpenFileForWritingInPlace and
 * ended by FlushAndCloseFile.
 */
#include "fake_platform.h"

#include "connection_file/desktop_files.h"
#include "launcher/platform.h"
#include "common/ansi_text.h"
#include "provider/text_encoding.h"

FakePlatform Fake;

void ResetFake() {
    Fake = FakePlatform();
}

struct WritableFile {
    std::string path;
};

namespace {

// The error set for the call just logged, or 0.
unsigned FailingCall() {
    // Matches the whole text of the last line, so a caller has to log its own line before it asks;
    // with an empty log back() would be undefined.
    const auto failing = Fake.failingCalls.find(Fake.calls.back());
    return failing == Fake.failingCalls.end() ? 0 : failing->second;
}

}  // namespace

std::string OwnModulePath() {
    return Fake.modulePath;
}

std::string OwnBuildRecord() {
    return Fake.buildRecord;
}

bool IsAnsiLeadByte(unsigned char byte) {
    return Fake.doubleByteCodePage && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

unsigned long OsMajorVersion() {
    Fake.calls.push_back("OsMajorVersion");
    return Fake.majorVersion;
}

void ShowInformationBox(const std::string& caption, const std::string& text) {
    Fake.calls.push_back("InformationBox " + caption + " | " + text);
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
    Fake.calls.push_back("ErrorBox " + caption + " | " + text);
}

std::string SystemFolder() {
    return Fake.systemFolder;
}

void RunHiddenAndWait(const std::string& programPath, const std::string& parameters, TextEncoding parametersEncoding) {
    Fake.calls.push_back((parametersEncoding == TextEncoding::Utf8 ? "Run (UTF-8) " : "Run ") + programPath + " |" +
                         parameters);
}

namespace {

const char* CredentialTypeName(CredentialType type) {
    return type == CredentialType::Generic ? "generic" : "domain";
}

}  // namespace

std::pair<CredentialType, std::string> CredentialKey(CredentialType type, const std::string& target) {
    // The type is part of the key, so a generic and a domain entry for one target stand side by
    // side and are deleted separately.
    return {type, AsciiLowerCase(target)};
}

void DeleteCredential(const std::string& target, CredentialType type) {
    Fake.calls.push_back(std::string("DeleteCredential ") + CredentialTypeName(type) + " " + target);
    Fake.credentials.erase(CredentialKey(type, target));
}

void StoreGenericCredential(const std::string& target, const std::string& userName, const std::string& password) {
    Fake.calls.push_back("StoreGenericCredential " + target + " user " + userName + " password " + password);
    if (!Fake.credentialStoreRefused) Fake.credentials[CredentialKey(CredentialType::Generic, target)] = {userName, password};
}

DesktopFolderFacts QueryDesktopFolder() {
    DesktopFolderFacts facts;
    if (Fake.desktopError) {
        facts.narrowError = Fake.desktopError;
    } else if (Fake.desktopEncoding == TextEncoding::Ansi) {
        facts.narrowPath = Fake.desktopFolder;
        facts.narrowExact = true;
        facts.wideFound = true;
    } else {
        // The narrow path carries a "?" for what the code page lacks, and narrowExact keeps its
        // default; the usable path is in widePath.
        facts.narrowPath = "C:\\Users\\?\\Desktop";
        facts.wideFound = true;
        facts.widePath = Fake.desktopFolder;
    }
    return facts;
}

// The fake system's ANSI code page is Windows-1251.
std::string Utf8FromAnsi(const std::string& ansi) {
    return Cp1251ToUtf8(ansi);
}

unsigned CreateTemporaryFile(const FilePath& folder, const std::string& prefix, FilePath& path) {
    // Fails before logging, so a refused temporary file leaves no line in calls, and path stays as
    // it was.
    if (Fake.temporaryError) return Fake.temporaryError;
    // The fixed number makes the name predictable: prefix ~vk in folder D gives D\~vk4242.tmp.
    path = FilePath{folder.text + "\\" + prefix + "4242.tmp", folder.encoding};
    Fake.calls.push_back("CreateTemporary " + path.text);
    Fake.files[path.text].clear();
    return 0;
}

std::vector<FoundFile> FilesMatching(const FilePath& folder, const std::string& pattern) {
    Fake.calls.push_back("FilesMatching " + folder.text + "\\" + pattern);
    std::vector<FoundFile> found;
    for (const auto& file : Fake.foundFiles) {
        // The pattern is only logged: the names in foundFiles come back as they are, put under
        // whichever folder was asked for.
        found.push_back(FoundFile{FilePath{folder.text + "\\" + file.first, folder.encoding}, file.first, file.second});
    }
    return found;
}

unsigned long long CurrentFileTime() {
    return Fake.now;
}

unsigned CreateFileForWriting(const FilePath& path, WritableFile*& file) {
    Fake.calls.push_back("Create " + path.text);
    if (Fake.createError) return Fake.createError;
    if (const unsigned error = FailingCall()) return error;
    Fake.files[path.text].clear();
    file = new WritableFile{path.text};
    return 0;
}

unsigned OpenFileForWritingInPlace(const FilePath& path, WritableFile*& file, unsigned long long& length) {
    Fake.calls.push_back("OpenInPlace " + path.text);
    if (const unsigned error = FailingCall()) return error;
    length = Fake.files[path.text].size();
    file = new WritableFile{path.text};
    return 0;
}

unsigned WriteToFileAt(WritableFile* file, unsigned long long offset, const std::string& bytes) {
    Fake.calls.push_back("Write " + file->path + " at " + std::to_string(offset));
    const unsigned error = Fake.writeError ? Fake.writeError : FailingCall();
    // Integer division: a failing write of 5 bytes leaves 2.
    const std::string written = error ? bytes.substr(0, bytes.size() / 2) : bytes;
    std::string& content = Fake.files[file->path];
    // replace throws when offset lies past the end, so the content grows first, with zero bytes in
    // the gap: 3 bytes, then 2 written at 5, make 7.
    if (content.size() < offset + written.size()) content.resize(offset + written.size());
    content.replace(offset, written.size(), written);
    return error;
}

unsigned SetFileLength(WritableFile* file, unsigned long long length) {
    Fake.calls.push_back("SetLength " + file->path + " " + std::to_string(length));
    if (const unsigned error = FailingCall()) return error;
    Fake.files[file->path].resize(length);
    return 0;
}

unsigned FlushAndCloseFile(WritableFile* file) {
    Fake.calls.push_back("Close " + file->path);
    // The handle is gone even when an error is returned below, so a caller must not close it again
    // after a failure.
    delete file;
    if (const unsigned error = FailingCall()) return error;
    return Fake.closeError;
}

unsigned MoveFileReplacing(const FilePath& from, const FilePath& to) {
    Fake.calls.push_back("Move " + from.text + " -> " + to.text);
    // Each move uses up one entry, and 0 stands for success: {5, 0} fails the first move and lets
    // the second through.
    if (!Fake.moveErrors.empty()) {
        const unsigned error = Fake.moveErrors.front();
        Fake.moveErrors.erase(Fake.moveErrors.begin());
        if (error) return error;
    }
    Fake.files[to.text] = Fake.files[from.text];
    Fake.files.erase(from.text);
    return 0;
}

void DeleteFileIfPresent(const FilePath& path) {
    Fake.calls.push_back("Delete " + path.text);
    Fake.files.erase(path.text);
}

void PauseMilliseconds(unsigned milliseconds) {
    Fake.calls.push_back("Pause " + std::to_string(milliseconds) + " ms");
}
