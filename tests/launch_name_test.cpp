#include "launcher/launch_name.h"

#include "fake_platform.h"

#include <gtest/gtest.h>

namespace {

struct LaunchNameCase {
    const char* path;
    const char* profileKey;
    const char* userName;
    const char* password;
};

// Paths as the narrow-character call returns them.
const LaunchNameCase kSingleByteCases[] = {
    {"C:\\Downloads\\K$U$P$.exe", "K", "U", "P"},
    {"C:\\Downloads\\K$U$P$x$y.exe", "K", "U", "P"},
    {"C:\\Downloads\\K$U$P$ (1).exe", "K", "U", "P"},
    {"C:\\Downloads\\K$U$P.exe", "K", "U", ""},
    {"C:\\Downloads\\K$U.exe", "K", "", ""},
    {"C:\\Downloads\\K.exe", "", "", ""},
    {"C:\\Downloads\\$U$P$.exe", "", "U", "P"},
    {"C:\\Downloads\\K$$P$.exe", "K", "", "P"},
    {"C:\\Downloads\\K$U$$.exe", "K", "U", ""},
    {"", "", "", ""},
    // Only the file name is split: a "$" in a folder name does nothing.
    {"C:\\a$b$c$\\K$U$P$.exe", "K", "U", "P"},
    {"C:\\a$b$c$\\plain.exe", "", "", ""},
    // The colon separates too; a forward slash does not.
    {"C:K$U$P$.exe", "K", "U", "P"},
    {"C:\\x\\A/K$U$P$.exe", "A/K", "U", "P"},
    // Spaces and other characters belong to the fields.
    {"C:\\Downloads\\VORKA_TEV$ \xC8\xE2\xE0\xED $p a s s$.exe", "VORKA_TEV", " \xC8\xE2\xE0\xED ", "p a s s"},
    // A network path with a name that holds nothing else.
    {"\\\\server\\share\\VORKA_8$u$p$.exe", "VORKA_8", "u", "p"},
};

void ExpectFields(const LaunchNameCase& c, bool doubleByteCodePage) {
    ResetFake();
    Fake.doubleByteCodePage = doubleByteCodePage;
    Fake.modulePath = c.path;
    ConnectionSettings settings;
    ParseLaunchName(settings);
    EXPECT_EQ(settings.profileKey, c.profileKey) << "path: " << c.path;
    EXPECT_EQ(settings.userName, c.userName) << "path: " << c.path;
    EXPECT_EQ(settings.password, c.password) << "path: " << c.path;
}

TEST(LaunchName, SplitsTheOwnFileNameAtTheFirstThreeDollars) {
    for (const LaunchNameCase& c : kSingleByteCases) ExpectFields(c, false);
}

TEST(LaunchName, FillsOnlyTheThreeFieldsItOwns) {
    ResetFake();
    ConnectionSettings settings;
    settings.displayName = "kept";
    settings.host = "kept";
    ParseLaunchName(settings);
    EXPECT_EQ(settings.userName, "user");
    EXPECT_EQ(settings.displayName, "kept");
    EXPECT_EQ(settings.host, "kept");
}

// In code page 932 the second byte of a character can be 0x5C (backslash) or 0x3A (colon):
// "\x83\x5C" is KATAKANA SO, "\x81\x3A" an unassigned pair whose trail byte is a colon.
TEST(LaunchName, TrailByteOfADoubleByteCharacterSeparatesNothing) {
    const LaunchNameCase cases[] = {
        {"C:\\Users\\\x83\x5C\\K$\x83\x5C$P$.exe", "K", "\x83\x5C", "P"},
        {"C:\\Users\\x\\K$U\x83\x5C$P\x83\x5C$.exe", "K", "U\x83\x5C", "P\x83\x5C"},
        {"C:\\Users\\x\\K$\x81\x3A$P$.exe", "K", "\x81\x3A", "P"},
        // A lead byte at the very end has no trail byte to swallow.
        {"C:\\Users\\x\\K$U$P$\x83", "K", "U", "P"},
    };
    for (const LaunchNameCase& c : cases) ExpectFields(c, true);
}

TEST(LaunchName, SingleByteCodePageTakesEveryBackslashAsSeparator) {
    ExpectFields({"C:\\x\\K$U\x83\\V$P$.exe", "V", "P", ""}, false);
}

}  // namespace
