#include "launch_name_text.h"

#include "text_encoding.h"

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

std::string MaskedPath(const std::string& path) {
    const std::size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const std::size_t first = path.find('$', nameStart);
    const std::size_t second = first == std::string::npos ? first : path.find('$', first + 1);
    const std::size_t third = second == std::string::npos ? second : path.find('$', second + 1);
    if (third == std::string::npos || third == second + 1) return path;
    return path.substr(0, second + 1) + "********" + path.substr(third);
}
