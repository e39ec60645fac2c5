#include "launch_name.h"

std::string FileNameOfPath(const std::string& path, LeadByteTest isLeadByte) {
    std::string::size_type nameStart = 0;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        if (isLeadByte(byte)) {
            ++i;  // the trail byte belongs to this character, whatever its value
        } else if (byte == '\\' || byte == ':') {
            nameStart = i + 1;
        }
    }
    return path.substr(nameStart);
}

namespace {

// Takes the text before the first "$" and removes it with the "$" from the rest. Without a "$"
// the field is empty and the rest stays as it was.
std::string TakeField(std::string& rest) {
    const std::string::size_type dollar = rest.find('$');
    if (dollar == std::string::npos) return std::string();
    std::string field = rest.substr(0, dollar);
    rest.erase(0, dollar + 1);
    return field;
}

}  // namespace

LaunchName SplitLaunchName(const std::string& fileName) {
    std::string rest = fileName;
    LaunchName name;
    name.profileKey = TakeField(rest);
    name.userName = TakeField(rest);
    name.password = TakeField(rest);
    return name;
}
