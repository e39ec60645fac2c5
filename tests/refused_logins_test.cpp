#include "signing/refused_logins.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file of refused logins in a folder of the test's own.
struct RefusedLoginsFile {
    std::string folder;
    std::string path;
    RefusedLoginsFile() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/refused-logins-XXXXXX";
        if (!mkdtemp(&folder[0])) folder.clear();
        path = folder + "/refused-logins";
    }
    ~RefusedLoginsFile() {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

const std::string kModule = "/usr/lib/softhsm/libsofthsm2.so";

TEST(RefusedLogins, ARefusedPinIsRefusedForItsTokenAloneAndOnlyThatPin) {
    RefusedLoginsFile file;
    const std::string token = TokenLogin(kModule, "5e1d3c4b2a190807", "vorka");
    EXPECT_FALSE(WasRefused(file.path, token, "1234"));  // no file yet
    ASSERT_TRUE(NoteRefused(file.path, token, "1234"));
    EXPECT_TRUE(WasRefused(file.path, token, "1234"));
    struct Case {
        const char* what;
        std::string login;
        std::string pin;
    };
    const Case others[] = {
        {"another PIN", token, "12345"},
        {"no PIN", token, ""},
        {"another serial (a second token of the same label)", TokenLogin(kModule, "5e1d3c4b2a190808", "vorka"), "1234"},
        {"another label", TokenLogin(kModule, "5e1d3c4b2a190807", "other"), "1234"},
        {"another module", TokenLogin("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", "5e1d3c4b2a190807", "vorka"), "1234"},
        {"a key file", KeyFileLogin("/home/provider/key.pem"), "1234"},
    };
    for (const Case& other : others) EXPECT_FALSE(WasRefused(file.path, other.login, other.pin)) << other.what;
}

TEST(RefusedLogins, TheFileIsTheOwnersAloneAndHoldsNeitherPinNorToken) {
    RefusedLoginsFile file;
    const std::string token = TokenLogin(kModule, "5e1d3c4b2a190807", "vorka");
    ASSERT_TRUE(NoteRefused(file.path, token, "s3cret-PIN"));
    ASSERT_TRUE(NoteRefused(file.path, token, "s3cret-PIN"));  // once only
    ASSERT_TRUE(NoteRefused(file.path, TokenLogin(kModule, "77", "other"), "s3cret-PIN"));
    struct stat status;
    ASSERT_EQ(stat(file.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream in(file.path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("s3cret-PIN"), std::string::npos);
    EXPECT_EQ(text.str().find("vorka"), std::string::npos);
    std::size_t lines = 0;
    for (const char c : text.str()) lines += c == '\n';
    EXPECT_EQ(lines, 2u) << text.str();
}

}  // namespace
