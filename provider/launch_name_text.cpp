#include "launch_name_text.h"

#include "text_encoding.h"

#include <algorithm>

namespace {

bool NeverLeadByte(unsigned char) {
    return false;
}

}  // namespace

LaunchName ReadLaunchNameAsLauncher(const std::string& fileName) {
    // "?" is one byte in UTF-8 as in Windows-1251, and "$" never stands inside a character: the
    // split of the UTF-8 form gives the fields the launcher splits from its bytes.
    return SplitLaunchName(FileNameOfPath(AsCp1251Reads(fileName), NeverLeadByte));
}

std::vector<std::string> PasswordForms(const std::string& fileName) {
    return FormsOfPassword(SplitLaunchName(fileName).password);
}

std::vector<std::string> FormsOfPassword(const std::string& given) {
    std::vector<std::string> forms;
    if (given.empty()) return forms;
    forms.push_back(given);
    const std::string read = AsCp1251Reads(given);
    if (!read.empty() && read != given) forms.push_back(read);
    std::stable_sort(forms.begin(), forms.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return forms;
}

std::string Masked(const std::string& text, const std::vector<std::string>& forms) {
    std::string masked;
    for (std::size_t i = 0; i < text.size();) {
        const std::string* found = nullptr;
        for (const std::string& form : forms) {
            if (!form.empty() && text.compare(i, form.size(), form) == 0) {
                found = &form;
                break;
            }
        }
        if (found) {
            masked += "********";
            i += found->size();
        } else {
            masked += text[i++];
        }
    }
    return masked;
}

std::string MaskedPath(const std::string& path) {
    const std::size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const std::string name = path.substr(nameStart);
    return path.substr(0, nameStart) + Masked(name, PasswordForms(name));
}
