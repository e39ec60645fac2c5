#include "launcher_file.h"

#include "launcher/product_profiles.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

const std::uint32_t kRcData = 10;
const char kRecordName[] = "VORKA_BUILD";
const std::size_t kCertificateTable = 4;  // index among the optional header's data directories

// Offsets are added in 64 bits: a 32-bit field near 4 GiB plus a size must not wrap round to a
// small number that passes the bounds check.
bool Read16(const std::string& data, std::uint64_t at, std::uint32_t& value) {
    if (at + 2 > data.size()) return false;
    value = static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
    return true;
}

bool Read32(const std::string& data, std::uint64_t at, std::uint32_t& value) {
    std::uint32_t low, high;
    if (!Read16(data, at, low) || !Read16(data, at + 2, high)) return false;
    value = low | high << 16;
    return true;
}

bool HoldsAt(const std::string& data, std::uint64_t at, const std::string& text) {
    return at + text.size() <= data.size() && data.compare(at, text.size(), text) == 0;
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
};

struct PeHeaders {
    std::uint64_t optional = 0;  // where the optional header starts
    std::uint64_t sectionTable = 0;
    std::uint32_t sections = 0;
};

bool ReadHeaders(const std::string& exe, PeHeaders& headers) {
    std::uint32_t pe, optionalSize;
    if (!HoldsAt(exe, 0, "MZ") || !Read32(exe, 0x3C, pe) || !HoldsAt(exe, pe, std::string("PE\0\0", 4)) ||
        !Read16(exe, pe + 6, headers.sections) || !Read16(exe, pe + 20, optionalSize)) {
        return false;
    }
    headers.optional = static_cast<std::uint64_t>(pe) + 24;
    headers.sectionTable = headers.optional + optionalSize;
    return true;
}

bool ReadSection(const std::string& exe, const PeHeaders& headers, std::uint32_t index, std::string& name, Section& section) {
    const std::uint64_t entry = headers.sectionTable + 40ull * index;
    if (entry + 40 > exe.size()) return false;
    name = exe.substr(entry, 8);
    return Read32(exe, entry + 12, section.virtualAddress) && Read32(exe, entry + 16, section.rawSize) &&
           Read32(exe, entry + 20, section.rawOffset);
}

// Where the certificate table's data directory entry (its offset and size) lies in the file.
bool CertificateDirectory(const std::string& exe, const PeHeaders& headers, std::uint64_t& at) {
    std::uint32_t magic;
    if (!Read16(exe, headers.optional, magic)) return false;
    // The data directories follow 96 bytes of a 32-bit optional header, 112 of a 64-bit one.
    at = headers.optional + (magic == 0x10B ? 96 : 112) + 8 * kCertificateTable;
    return at + 8 <= exe.size();
}

// The certificate table's offset and size, as the data directory gives them.
bool CertificateTable(const std::string& exe, const PeHeaders& headers, std::uint32_t& offset, std::uint32_t& size) {
    std::uint64_t at;
    return CertificateDirectory(exe, headers, at) && Read32(exe, at, offset) && Read32(exe, at + 4, size);
}

// The certificate table and its first entry (WIN_CERTIFICATE: its length, revision and type, then
// the signature), padded to eight bytes or to the table's end.
struct SignatureEntry {
    std::uint32_t tableOffset = 0, tableSize = 0, length = 0, padded = 0;
};

// Where the DER value that starts at AT ends, by its own header (tag, then length in short or
// long form); false when the header is no DER length or the value ends beyond LIMIT.
bool DerEnd(const std::string& data, std::uint64_t at, std::uint64_t limit, std::uint64_t& end) {
    if (at + 2 > limit || limit > data.size()) return false;
    const unsigned first = static_cast<unsigned char>(data[at + 1]);
    std::uint64_t length = first, header = 2;
    if (first & 0x80) {
        const unsigned bytes = first & 0x7F;
        if (bytes == 0 || bytes > 4 || at + 2 + bytes > limit) return false;
        length = 0;
        for (unsigned i = 0; i < bytes; ++i) length = length << 8 | static_cast<unsigned char>(data[at + 2 + i]);
        header += bytes;
    }
    end = at + header + length;
    return end <= limit;
}

// False when the file has no such entry that lies within its table, and the table within the file.
bool FirstSignatureEntry(const std::string& exe, SignatureEntry& entry) {
    PeHeaders headers;
    if (!ReadHeaders(exe, headers) || !CertificateTable(exe, headers, entry.tableOffset, entry.tableSize) ||
        entry.tableOffset == 0 || static_cast<std::uint64_t>(entry.tableOffset) + entry.tableSize > exe.size() ||
        !Read32(exe, entry.tableOffset, entry.length) || entry.length < 8 || entry.length > entry.tableSize) {
        return false;
    }
    const std::uint64_t padded = (static_cast<std::uint64_t>(entry.length) + 7) / 8 * 8;
    entry.padded = static_cast<std::uint32_t>(padded < entry.tableSize ? padded : entry.tableSize);
    return true;
}

bool ResourceSection(const std::string& exe, Section& resources) {
    PeHeaders headers;
    if (!ReadHeaders(exe, headers)) return false;
    for (std::uint32_t i = 0; i < headers.sections; ++i) {
        std::string name;
        if (!ReadSection(exe, headers, i, name, resources)) return false;
        if (name.compare(0, 5, ".rsrc") == 0 && (name.size() == 5 || name[5] == '\0')) return true;
    }
    return false;
}

// The name of a resource directory entry: a number, or a string (high bit set) as ASCII.
std::string EntryName(const std::string& exe, const Section& rsrc, std::uint32_t name) {
    if (!(name & 0x80000000u)) return "#" + std::to_string(name);
    const std::uint64_t at = static_cast<std::uint64_t>(rsrc.rawOffset) + (name & 0x7FFFFFFFu);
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
    const std::uint64_t directory = static_cast<std::uint64_t>(rsrc.rawOffset) + offset;
    if (!Read16(exe, directory + 12, named) || !Read16(exe, directory + 14, numbered)) return false;
    for (std::uint32_t k = 0; k < named + numbered; ++k) {
        std::uint32_t name;
        if (!Read32(exe, directory + 16 + 8 * k, name) || !Read32(exe, directory + 20 + 8 * k, target)) return false;
        if (wanted.empty() || EntryName(exe, rsrc, name) == wanted) return true;
    }
    return false;
}

}  // namespace

std::string PeFileProblem(const std::string& exe) {
    PeHeaders headers;
    if (!HoldsAt(exe, 0, "MZ")) return "no Windows program";
    std::uint32_t pe;
    if (!Read32(exe, 0x3C, pe)) return "truncated within its first 64 bytes";
    if (pe >= exe.size()) {
        return "truncated or damaged: its PE header would be at byte " + std::to_string(pe) + ", beyond its end (" +
               std::to_string(exe.size()) + " bytes)";
    }
    if (!HoldsAt(exe, pe, std::string("PE\0\0", 4))) return "no Windows program: no PE header at byte " + std::to_string(pe);
    if (!ReadHeaders(exe, headers)) return "truncated within its PE header";
    std::uint64_t end = headers.sectionTable + 40ull * headers.sections;
    for (std::uint32_t i = 0; i < headers.sections; ++i) {
        std::string name;
        Section section;
        if (!ReadSection(exe, headers, i, name, section)) break;
        if (section.rawSize && static_cast<std::uint64_t>(section.rawOffset) + section.rawSize > end) {
            end = static_cast<std::uint64_t>(section.rawOffset) + section.rawSize;
        }
    }
    std::uint32_t offset = 0, size = 0;
    if (CertificateTable(exe, headers, offset, size) && offset != 0) {
        const std::uint64_t tableEnd = static_cast<std::uint64_t>(offset) + size;
        if (tableEnd > 0xFFFFFFFFull) {
            return "damaged: its certificate table (" + std::to_string(size) + " bytes at byte " + std::to_string(offset) +
                   ") reaches beyond the 4 GiB a Windows program can have";
        }
        if (tableEnd > end) end = tableEnd;
    }
    if (end > exe.size()) {
        return "truncated: it ends after " + std::to_string(exe.size()) + " bytes, and its contents need " + std::to_string(end);
    }
    return std::string();
}

bool ReadBuildRecord(const std::string& exe, std::map<std::string, std::string>& record) {
    Section rsrc;
    if (!ResourceSection(exe, rsrc)) return false;
    std::uint32_t names, languages, leaf, rva, size;
    if (!FindEntry(exe, rsrc, 0, "#" + std::to_string(kRcData), names) ||
        !FindEntry(exe, rsrc, names & 0x7FFFFFFFu, kRecordName, languages) ||
        !FindEntry(exe, rsrc, languages & 0x7FFFFFFFu, "", leaf) ||
        !Read32(exe, static_cast<std::uint64_t>(rsrc.rawOffset) + leaf, rva) ||
        !Read32(exe, static_cast<std::uint64_t>(rsrc.rawOffset) + leaf + 4, size) || rva < rsrc.virtualAddress) {
        return false;
    }
    const std::uint64_t at = static_cast<std::uint64_t>(rsrc.rawOffset) + (rva - rsrc.virtualAddress);
    if (at + size > exe.size()) return false;
    const std::string text = exe.substr(at, size);
    record = ParseKeyValues(text);
    // The servers as the launcher reads them from this very text ("" for a damaged line).
    for (std::size_t i = 0; i < EndpointCount; ++i) {
        record[std::string("host.") + EndpointName(Endpoints[i])] = RecordedServer(text, Endpoints[i]);
    }
    return record.count("vorka_build_record") != 0;
}

bool HasCertificateTable(const std::string& exe) {
    PeHeaders headers;
    std::uint32_t offset = 0, size = 0;
    return ReadHeaders(exe, headers) && CertificateTable(exe, headers, offset, size) && (offset != 0 || size != 0);
}

std::string AuthenticodeSignature(const std::string& exe) {
    SignatureEntry entry;
    return FirstSignatureEntry(exe, entry) ? exe.substr(static_cast<std::uint64_t>(entry.tableOffset) + 8, entry.length - 8)
                                           : std::string();
}

std::string DataAfterSignature(const std::string& exe) {
    SignatureEntry entry;
    if (!FirstSignatureEntry(exe, entry)) return std::string();
    // The signature ends where its DER says, not where the entry's length says: osslsigncode
    // counts the padding in the length, and it reads the signature by its DER alone, so bytes
    // the length holds after the DER are covered by nothing either.
    const std::uint64_t start = entry.tableOffset, end = start + entry.tableSize;
    std::uint64_t signatureEnd;
    if (!DerEnd(exe, start + 8, start + entry.length, signatureEnd)) return std::string();  // osslsigncode refuses it
    const std::uint64_t padded = start + (signatureEnd - start + 7) / 8 * 8;
    if (padded < end) return std::to_string(end - padded) + " bytes after the signature";
    if (exe.find_first_not_of('\0', signatureEnd) < end) return "bytes other than zeros after the signature";
    return std::string();
}

std::string ImageWithoutSignature(const std::string& exe) {
    PeHeaders headers;
    std::uint64_t directory;
    if (!ReadHeaders(exe, headers) || !CertificateDirectory(exe, headers, directory)) return exe;
    std::string image = exe;
    image.replace(headers.optional + 64, 4, 4, '\0');  // the checksum, which covers the table
    image.replace(directory, 8, 8, '\0');
    // The signature alone goes: what else the table holds is part of the image, as it differs.
    SignatureEntry entry;
    if (FirstSignatureEntry(exe, entry)) image.erase(entry.tableOffset, entry.padded);
    return image;
}

std::vector<std::string> StoredSignatureLines(const std::string& exe, const std::string& host) {
    // The generated table stores each file's three lines as one NUL-terminated literal.
    const std::string start = "alternate full address:s:" + host + "\r\nsignscope:s:";
    std::vector<std::string> found;
    for (std::size_t at = exe.find(start); at != std::string::npos; at = exe.find(start, at + 1)) {
        const std::size_t end = exe.find('\0', at);
        found.push_back(exe.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return found;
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
