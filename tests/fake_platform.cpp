#include "fake_platform.h"

#include "connection_file/desktop_files.h"
#include "launcher/platform.h"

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
    const auto failing = Fake.failingCalls.find(Fake.calls.back());
    return failing == Fake.failingCalls.end() ? 0 : failing->second;
}

}  // namespace

std::string OwnModulePath() {
    return Fake.modulePath;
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

void RunHiddenAndWait(const std::string& programPath, const std::string& parameters) {
    Fake.calls.push_back("Run " + programPath + " |" + parameters);
}

unsigned GetDesktopFolder(std::string& folder) {
    if (Fake.desktopError) return Fake.desktopError;
    folder = Fake.desktopFolder;
    return 0;
}

unsigned CreateTemporaryFile(const std::string& folder, const std::string& prefix, std::string& path) {
    if (Fake.temporaryError) return Fake.temporaryError;
    path = folder + "\\" + prefix + "4242.tmp";
    Fake.calls.push_back("CreateTemporary " + path);
    Fake.files[path].clear();
    return 0;
}

std::vector<std::string> FilesOlderThan(const std::string& folder, const std::string& pattern, unsigned seconds) {
    Fake.calls.push_back("FilesOlderThan " + folder + "\\" + pattern + " " + std::to_string(seconds) + " s");
    return Fake.oldFiles;
}

unsigned CreateFileForWriting(const std::string& path, WritableFile*& file) {
    Fake.calls.push_back("Create " + path);
    if (Fake.createError) return Fake.createError;
    if (const unsigned error = FailingCall()) return error;
    Fake.files[path].clear();
    file = new WritableFile{path};
    return 0;
}

unsigned WriteToFile(WritableFile* file, const std::string& bytes) {
    Fake.calls.push_back("Write " + file->path);
    if (Fake.writeError) return Fake.writeError;
    if (const unsigned error = FailingCall()) return error;
    Fake.files[file->path] += bytes;
    return 0;
}

unsigned FlushAndCloseFile(WritableFile* file) {
    Fake.calls.push_back("Close " + file->path);
    delete file;
    return Fake.closeError;
}

unsigned MoveFileReplacing(const std::string& from, const std::string& to) {
    Fake.calls.push_back("Move " + from + " -> " + to);
    if (!Fake.moveErrors.empty()) {
        const unsigned error = Fake.moveErrors.front();
        Fake.moveErrors.erase(Fake.moveErrors.begin());
        if (error) return error;
    }
    Fake.files[to] = Fake.files[from];
    Fake.files.erase(from);
    return 0;
}

void DeleteFileIfPresent(const std::string& path) {
    Fake.calls.push_back("Delete " + path);
    Fake.files.erase(path);
}

void PauseMilliseconds(unsigned milliseconds) {
    Fake.calls.push_back("Pause " + std::to_string(milliseconds) + " ms");
}
