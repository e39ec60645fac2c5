#include "copy_name.h"

#include "launcher/launch_name.h"
#include "text_encoding.h"

namespace {

// Longest file name Windows allows, in UTF-16 code units.
const std::size_t kLongestFileName = 255;

bool NeverLeadByte(unsigned char) {
    return false;
}

std::string KnownKeys() {
    std::string keys;
    for (std::size_t i = 0; i < ProfileCount; ++i) keys += (i ? ", " : "") + std::string(ProfileTable[i].key);
    return keys;
}

void CheckField(const char* field, const std::string& value, CopyNameCheck& check) {
    const std::string name = field;
    if (value.empty()) {
        check.errors.push_back("the " + name + " is empty");
        return;
    }
    if (!IsValidUtf8(value)) {
        check.errors.push_back("the " + name + " is not valid UTF-8 text");
        return;
    }
    if (value.find('$') != std::string::npos) {
        check.errors.push_back("the " + name + " holds a \"$\", which separates the fields of the name");
    }
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            check.errors.push_back("the " + name + " holds a control character, which Windows does not allow in a file name");
            break;
        }
    }
    const std::string::size_type forbidden = value.find_first_of("\\/:*?\"<>|");
    if (forbidden != std::string::npos) {
        check.errors.push_back("the " + name + " holds \"" + value.substr(forbidden, 1) +
                               "\", which Windows does not allow in a file name (\\ / : * ? \" < > |)");
    }
    std::string ansi;
    if (!Utf8ToCp1251(value, ansi)) {
        check.warnings.push_back("the " + name + " holds characters that Windows-1251 cannot hold: on a "
                                 "Windows with a Russian code page the launcher reads them differently, and "
                                 "the server sees another " + name);
    }
}

}  // namespace

const ProductProfile* FindProfile(const std::string& key) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        if (key == ProfileTable[i].key) return &ProfileTable[i];
    }
    return nullptr;
}

CopyNameCheck CheckCopyName(const std::string& key, const std::string& userName, const std::string& password) {
    CopyNameCheck check;
    check.profile = FindProfile(key);
    if (!check.profile) check.errors.push_back("the profile key \"" + key + "\" is not known; known keys: " + KnownKeys());
    CheckField("user name", userName, check);
    CheckField("password", password, check);
    check.fileName = key + "$" + userName + "$" + password + "$.exe";
    if (Utf16Length(check.fileName) > kLongestFileName) {
        check.errors.push_back("the file name is " + std::to_string(Utf16Length(check.fileName)) +
                               " characters long; Windows allows " + std::to_string(kLongestFileName));
    }
    if (!check.errors.empty()) return check;

    // The launcher's own reading of the name must give back exactly what was asked for.
    const LaunchName read = SplitLaunchName(FileNameOfPath("C:\\Downloads\\" + check.fileName, NeverLeadByte));
    ConnectionSettings settings;
    settings.profileKey = read.profileKey;
    ResolveProfile(settings);
    if (read.profileKey != key || read.userName != userName || read.password != password || settings.displayName.empty()) {
        check.errors.push_back("the launcher would not read the name back as these three fields");
    }
    return check;
}
