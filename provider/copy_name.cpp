#include "copy_name.h"

#include "launcher/launch_name.h"
#include "text_encoding.h"

namespace {

// Longest file name Windows allows, in UTF-16 code units.
const std::size_t kLongestFileName = 255;
// Longest file name this machine's file systems store, in bytes.
const std::size_t kLongestLocalName = 255;

bool NeverLeadByte(unsigned char) {
    return false;
}

std::string KnownKeys() {
    std::string keys;
    for (std::size_t i = 0; i < ProfileCount; ++i) keys += (i ? ", " : "") + std::string(ProfileTable[i].key);
    return keys;
}

// Whether A becomes B by changing, adding or removing one character.
bool OneEditApart(const std::string& a, const std::string& b) {
    const std::string& shorter = a.size() <= b.size() ? a : b;
    const std::string& longer = a.size() <= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1) return false;
    std::size_t front = 0;
    while (front < shorter.size() && shorter[front] == longer[front]) ++front;
    std::size_t back = 0;
    while (back < shorter.size() - front && shorter[shorter.size() - 1 - back] == longer[longer.size() - 1 - back]) ++back;
    return front + back >= longer.size() - 1;
}

// A known key that differs from KEY only in case or by one character, or null.
const char* NearestKey(const std::string& key) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        if (AsciiLowerCase(key) == AsciiLowerCase(ProfileTable[i].key)) return ProfileTable[i].key;
    }
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        if (OneEditApart(key, ProfileTable[i].key)) return ProfileTable[i].key;
    }
    return nullptr;
}

void CheckKey(const std::string& key, CopyNameCheck& check) {
    check.profile = FindProfile(key);
    if (check.profile) return;
    if (key.empty()) {
        check.errors.push_back("the profile key is empty; known keys: " + KnownKeys());
    } else if (const char* nearest = NearestKey(key)) {
        check.errors.push_back("the profile key \"" + key + "\" is not known (did you mean " + nearest + "?)");
    } else {
        check.errors.push_back("the profile key \"" + key + "\" is not known; known keys: " + KnownKeys());
    }
}

void CheckField(const char* field, const std::string& value, bool force, CopyNameCheck& check) {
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
    const std::vector<std::string> outside = CharactersOutsideCp1251(value);
    if (!outside.empty()) {
        std::string list;
        for (const std::string& character : outside) list += (list.empty() ? "" : ", ") + character;
        const std::string problem = "the " + name + " holds characters that Windows-1251 cannot hold: " + list +
                                    ". On a Windows with a Russian code page the launcher reads each as \"?\", and "
                                    "the server sees another " + name;
        if (force) check.warnings.push_back(problem);
        else check.errors.push_back(problem + " (--force issues the copy anyway)");
    }
    if (value.front() == ' ' || value.back() == ' ') {
        check.warnings.push_back("the " + name + (value.front() == ' ' ? " begins" : " ends") +
                                 " with a space, which the customer cannot see where the name is shown");
    }
}

}  // namespace

const ProductProfile* FindProfile(const std::string& key) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        if (key == ProfileTable[i].key) return &ProfileTable[i];
    }
    return nullptr;
}

CopyNameCheck CheckCopyName(const std::string& key, const std::string& userName, const std::string& password,
                            bool force) {
    CopyNameCheck check;
    CheckKey(key, check);
    CheckField("user name", userName, force, check);
    CheckField("password", password, force, check);
    check.fileName = key + "$" + userName + "$" + password + "$.exe";
    if (Utf16Length(check.fileName) > kLongestFileName) {
        check.errors.push_back("the file name is " + std::to_string(Utf16Length(check.fileName)) +
                               " characters long; Windows allows " + std::to_string(kLongestFileName));
    } else if (check.fileName.size() > kLongestLocalName) {
        check.errors.push_back("the file name takes " + std::to_string(check.fileName.size()) +
                               " bytes in UTF-8, and this machine's file system stores at most " +
                               std::to_string(kLongestLocalName) + " (Windows would take its " +
                               std::to_string(Utf16Length(check.fileName)) + " characters): shorten the user name or password");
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
