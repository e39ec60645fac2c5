/*
 * Remembers refused logins in a text file and looks them up again. A caller builds the login text
 * with TokenLogin or KeyFileLogin, then passes it with the secret to WasRefused or NoteRefused.
 * Each noted line has its own random salt, so a lookup computes a digest per readable line until
 * one matches, and its time grows with the file.
 */
#include "refused_logins.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

const std::size_t kSaltBytes = 16;
const std::size_t kDigestBytes = 32;

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        // Keeps std::stoi from throwing on a pair such as "zz". Upper-case digits are refused too,
        // as Hex writes lower case.
        if (pair.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    }
    return true;
}

// scrypt with N = 2^15, r = 8, p = 1: some 32 MiB and a tenth of a second per digest.
std::string Digest(const std::string& salt, const std::string& login, const std::string& secret) {
    const std::string text = login + "\n" + secret;
    unsigned char digest[kDigestBytes];
    // The need is about 128 * 32768 * 8 bytes, 32 MiB; the 64 MiB limit must stay above it or
    // scrypt fails.
    if (EVP_PBE_scrypt(text.data(), text.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                       1 << 15, 8, 1, 64 * 1024 * 1024, digest, sizeof digest) != 1) {
        return std::string();
    }
    return Hex(digest, sizeof digest);
}

}  // namespace

// The leading word keeps a token's login from equalling a key file's. Changing this text leaves
// lines already stored unmatched.
std::string TokenLogin(const std::string& module, const std::string& serial, const std::string& label) {
    return "token\n" + module + "\n" + serial + "\n" + label;
}

std::string KeyFileLogin(const std::string& path) {
    return "key file\n" + path;
}

bool WasRefused(const std::string& file, const std::string& login, const std::string& secret) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string saltHex, digest, salt;
        // A malformed line is skipped, so the ones after it still count.
        if (!(fields >> saltHex >> digest) || !FromHex(saltHex, salt)) continue;
        const std::string computed = Digest(salt, login, secret);
        if (!computed.empty() && computed == digest) return true;
    }
    return false;
}

bool NoteRefused(const std::string& file, const std::string& login, const std::string& secret) {
    // With a fresh salt the same login gives a different line, so a duplicate shows only by
    // recomputing.
    if (WasRefused(file, login, secret)) return true;
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return false;
    const std::string digest =
        Digest(std::string(reinterpret_cast<const char*>(salt), sizeof salt), login, secret);
    if (digest.empty()) return false;
    // 32 hex digits, a space, 64 hex digits and the newline: 98 bytes.
    const std::string line = Hex(salt, sizeof salt) + " " + digest + "\n";
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return false;
    const bool written = write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return close(out) == 0 && written;
}
