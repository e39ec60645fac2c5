#include "copy_name.h"

#include <locale.h>
#include <wctype.h>

#include "launch_name_text.h"
#include "launcher/launch_name.h"
#include "text_encoding.h"

#include <algorithm>
#include <cstring>

namespace {

// Longest file name Windows allows, in UTF-16 code units.
const std::size_t kLongestFileName = 255;
// Longest file name this machine's file systems store, in bytes.
const std::size_t kLongestLocalName = 255;

bool NeverLeadByte(unsigned char) {
    return false;
}

std::string Join(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
    return list;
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

// Whether A becomes B by swapping two neighbouring characters.
bool TwoLettersSwapped(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    std::size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
           a.compare(first + 2, std::string::npos, b, first + 2, std::string::npos) == 0;
}

// A known key that differs from KEY only in case, by one character or by two neighbouring
// characters swapped, or null.
const char* NearestKey(const std::string& key) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        if (AsciiLowerCase(key) == AsciiLowerCase(ProfileTable[i].key)) return ProfileTable[i].key;
    }
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        if (OneEditApart(key, ProfileTable[i].key) || TwoLettersSwapped(key, ProfileTable[i].key)) return ProfileTable[i].key;
    }
    return nullptr;
}

// The messages quote the key and the user name as they are, but for the password where either
// holds it (FORMS: its forms).
void CheckKey(const std::string& key, const std::vector<std::string>& forms, CopyNameCheck& check) {
    check.profile = FindProfile(key);
    if (check.profile) return;
    const std::string quoted = Masked(key, forms);
    if (key.empty()) {
        check.errors.push_back("the profile key is empty; known keys: " + KnownKeys());
    } else if (const char* nearest = NearestKey(key)) {
        check.errors.push_back("the profile key \"" + quoted + "\" is not known (did you mean " + nearest + "?)");
    } else {
        check.errors.push_back("the profile key \"" + quoted + "\" is not known; known keys: " + KnownKeys());
    }
}

const char kForbiddenInFileName[] = "\\/:*?\"<>|";

bool ForbiddenInFileName(const TextCharacter& character) {
    return character.codePoint < 0x20 || character.codePoint == 0x7F ||
           (character.codePoint < 0x80 && std::strchr(kForbiddenInFileName, static_cast<char>(character.codePoint)));
}

// "the password's 3rd character is" or "the password's 3rd and 7th characters are".
std::string PasswordPositions(const std::vector<TextCharacter>& characters) {
    std::string list;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        list += (k == 0 ? "" : k + 1 == characters.size() ? " and " : ", ") + Ordinal(characters[k].position);
    }
    return "the password's " + list + (characters.size() == 1 ? " character is" : " characters are");
}

// "\"*\", \"?\"", each character once, control characters by their code point.
std::string QuotedCharacters(const std::vector<TextCharacter>& characters) {
    std::vector<std::string> seen, list;
    for (const TextCharacter& character : characters) {
        if (std::find(seen.begin(), seen.end(), character.bytes) != seen.end()) continue;
        seen.push_back(character.bytes);
        const bool control = character.codePoint < 0x20 || character.codePoint == 0x7F;
        list.push_back(control ? "a control character (" + CodePointText(character.codePoint) + ")" : "\"" + character.bytes + "\"");
    }
    return Join(list);
}

// Every problem of one field, each naming all the characters concerned. The password's own
// characters are never quoted (a refusal lands in logs and terminals): it gets their positions.
void CheckField(const char* field, const std::string& value, bool force, const std::vector<std::string>& forms,
                CopyNameCheck& check) {
    const std::string name = field;
    const bool password = name == "password";
    if (value.empty()) {
        check.errors.push_back("the " + name + " is empty");
        return;
    }
    if (!IsValidUtf8(value)) {
        check.errors.push_back("the " + name + " is not valid UTF-8 text");
        return;
    }
    std::vector<TextCharacter> separators, forbidden, notInName, outside;
    for (const TextCharacter& character : CharactersOf(value)) {
        if (character.codePoint == '$') separators.push_back(character);
        else if (ForbiddenInFileName(character)) forbidden.push_back(character);
        else if (!InCp1251(character)) outside.push_back(character);
        if (character.codePoint == '$' || ForbiddenInFileName(character)) notInName.push_back(character);
    }
    if (password && !notInName.empty()) {
        check.errors.push_back(PasswordPositions(notInName) + " not allowed in a copy's name: \"$\" separates its "
                               "fields, and Windows does not allow \\ / : * ? \" < > | or control characters in a file name");
    }
    if (!password && !separators.empty()) {
        check.errors.push_back("the " + name + " holds a \"$\", which separates the fields of the name");
    }
    if (!password && !forbidden.empty()) {
        check.errors.push_back("the " + name + " holds " + QuotedCharacters(forbidden) +
                               ", which Windows does not allow in a file name (\\ / : * ? \" < > |, control characters)");
    }
    if (!outside.empty()) {
        const std::string problem =
            password ? PasswordPositions(outside) + " outside Windows-1251. On a Windows with a Russian code page the "
                       "launcher reads such a character as a similar one (\"é\" as \"e\") or as \"?\" (one beyond "
                       "U+FFFF, an emoji, as \"??\"), and the server sees another password"
                     : "the " + name + " holds characters that Windows-1251 cannot hold: " + Join(CharactersOutsideCp1251(value)) +
                       ". On a Windows with a Russian code page the launcher reads the " + name + " as \"" +
                       Masked(AsCp1251Reads(value), forms) + "\", and the server sees another " + name;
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
    const std::vector<std::string> forms = FormsOfPassword(password);
    CheckKey(key, forms, check);
    CheckField("user name", userName, force, forms, check);
    CheckField("password", password, force, forms, check);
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

    // The launcher's own reading of the name must give back exactly what was asked for, as the
    // code page gives it: a forced "＄" or "＼" arrives as "$" or "\\" and splits the name elsewhere.
    const LaunchName read =
        SplitLaunchName(FileNameOfPath("C:\\Downloads\\" + AsCp1251Reads(check.fileName), NeverLeadByte));
    ConnectionSettings settings;
    settings.profileKey = read.profileKey;
    ResolveProfile(settings);
    if (read.profileKey != key || read.userName != AsCp1251Reads(userName) || read.password != AsCp1251Reads(password) ||
        settings.displayName.empty()) {
        check.errors.push_back("the launcher would not read the name back as these three fields");
    }
    return check;
}

std::u32string WindowsComparedName(const std::string& fileName) {
    // The C library's Unicode table (its built-in UTF-8 locale), whatever locale the tool runs in.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::u32string compared;
    for (const TextCharacter& character : CharactersOf(fileName)) {
        const wint_t code = static_cast<wint_t>(character.codePoint);
        compared += static_cast<char32_t>(unicode ? towupper_l(code, unicode) : code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
    }
    return compared;
}
