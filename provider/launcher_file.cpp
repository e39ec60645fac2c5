#include "launcher_file.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

const std::uint32_t kRcData = 10;
const char kRecordName[] = "VORKA_BUILD";
const std::size_t kCertificateTable = 4;  // index among the optional header's data directories

bool Read16(const std::string& data, std::size_t at, std::uint32_t& value) {
    if (at + 2 > data.size()) return false;
    value = static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
    return true;
}

bool Read32(const std::string& data, std::size_t at, std::uint32_t& value) {
    std::uint32_t low, high;
    if (!Read16(data, at, low) || !Read16(data, at + 2, high)) return false;
    value = low | high << 16;
    return true;
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
};

// The optional header's position and the .rsrc section, read from the PE headers.
bool Headers(const std::string& exe, std::size_t& optional, Section& resources) {
    std::uint32_t pe, sections, optionalSize;
    if (exe.compare(0, 2, "MZ") != 0 || !Read32(exe, 0x3C, pe) || exe.compare(pe, 4, std::string("PE\0\0", 4)) != 0 ||
        !Read16(exe, pe + 6, sections) || !Read16(exe, pe + 20, optionalSize)) {
        return false;
    }
    optional = pe + 24;
    const std::size_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::size_t entry = table + 40 * i;
        if (entry + 40 > exe.size()) return false;
        if (exe.compare(entry, 5, ".rsrc") == 0) {
            return Read32(exe, entry + 12, resources.virtualAddress) && Read32(exe, entry + 16, resources.rawSize) &&
                   Read32(exe, entry + 20, resources.rawOffset);
        }
    }
    return false;
}

// The name of a resource directory entry: a number, or a string (high bit set) as ASCII.
std::string EntryName(const std::string& exe, const Section& rsrc, std::uint32_t name) {
    if (!(name & 0x80000000u)) return "#" + std::to_string(name);
    const std::size_t at = rsrc.rawOffset + (name & 0x7FFFFFFFu);
    std::uint32_t length, unit;
    if (!Read16(exe, at, length)) return std::string();
    std::string text;
    for (std::uint32_t i = 0; i < length && Read16(exe, at + 2 + 2 * i, unit); ++i) text += static_cast<char>(unit);
    return text;
}

// Finds the entry named WANTED (any entry when WANTED is empty) of the resource directory at
// OFFSET within .rsrc, and sets its target.
bool FindEntry(const std::string& exe, const Section& rsrc, std::uint32_t offset, const std::string& wanted,
               std::uint32_t& target) {
    std::uint32_t named, numbered;
    const std::size_t directory = rsrc.rawOffset + offset;
    if (!Read16(exe, directory + 12, named) || !Read16(exe, directory + 14, numbered)) return false;
    for (std::uint32_t k = 0; k < named + numbered; ++k) {
        std::uint32_t name;
        if (!Read32(exe, directory + 16 + 8 * k, name) || !Read32(exe, directory + 20 + 8 * k, target)) return false;
        if (wanted.empty() || EntryName(exe, rsrc, name) == wanted) return true;
    }
    return false;
}

}  // namespace

bool ReadBuildRecord(const std::string& exe, std::map<std::string, std::string>& record) {
    std::size_t optional;
    Section rsrc;
    if (!Headers(exe, optional, rsrc)) return false;
    std::uint32_t names, languages, leaf, rva, size;
    if (!FindEntry(exe, rsrc, 0, "#" + std::to_string(kRcData), names) ||
        !FindEntry(exe, rsrc, names & 0x7FFFFFFFu, kRecordName, languages) ||
        !FindEntry(exe, rsrc, languages & 0x7FFFFFFFu, "", leaf) || !Read32(exe, rsrc.rawOffset + leaf, rva) ||
        !Read32(exe, rsrc.rawOffset + leaf + 4, size)) {
        return false;
    }
    const std::size_t at = rsrc.rawOffset + (rva - rsrc.virtualAddress);
    if (rva < rsrc.virtualAddress || at + size > exe.size()) return false;
    record = ParseKeyValues(exe.substr(at, size));
    return record.count("vorka_build_record") != 0;
}

std::map<std::string, std::string> ParseKeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

std::string AuthenticodeSignature(const std::string& exe) {
    std::size_t optional;
    Section rsrc;
    std::uint32_t magic, offset, size, length;
    if (!Headers(exe, optional, rsrc) || !Read16(exe, optional, magic)) return std::string();
    // The data directories follow 96 bytes of a 32-bit optional header, 112 of a 64-bit one.
    const std::size_t directories = optional + (magic == 0x10B ? 96 : 112);
    if (!Read32(exe, directories + 8 * kCertificateTable, offset) || !Read32(exe, directories + 8 * kCertificateTable + 4, size) ||
        size < 8 || offset + size > exe.size() || !Read32(exe, offset, length) || length < 8 || length > size) {
        return std::string();
    }
    // WIN_CERTIFICATE: length, revision, type, then the PKCS#7 signature.
    return exe.substr(offset + 8, length - 8);
}
