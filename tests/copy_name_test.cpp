#include "provider/copy_name.h"

#include <gtest/gtest.h>

namespace {

bool AnyMentions(const std::vector<std::string>& messages, const std::string& part) {
    for (const std::string& message : messages) {
        if (message.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(CopyName, AcceptsAKnownKeyWithCyrillicFields) {
    const CopyNameCheck check = CheckCopyName("VORKA_8_Online", "Иван Петров", "па роль!%&'");
    EXPECT_TRUE(check.errors.empty()) << check.errors.front();
    EXPECT_TRUE(check.warnings.empty());
    EXPECT_EQ(check.fileName, "VORKA_8_Online$Иван Петров$па роль!%&'$.exe");
    ASSERT_NE(check.profile, nullptr);
    EXPECT_STREQ(check.profile->port, "43399");
}

TEST(CopyName, RefusesWhatTheLauncherOrWindowsCannotTake) {
    const struct {
        const char* key;
        const char* userName;
        const char* password;
        const char* complaint;  // part of the message, which names the field
    } cases[] = {
        {"VORKA_X_Y", "u", "p", "profile key \"VORKA_X_Y\" is not known; known keys: VORKA_8, VORKA_8_Online, "},
        {"VORKA_9", "u", "p", "profile key \"VORKA_9\" is not known (did you mean VORKA_8?)"},
        {"vorka_8_online", "u", "p", "profile key \"vorka_8_online\" is not known (did you mean VORKA_8_Online?)"},
        {"VORKA_TEV_Onlin", "u", "p", "(did you mean VORKA_TEV_Online?)"},
        {"", "u", "p", "the profile key is empty"},
        {"VORKA_8", "", "p", "user name is empty"},
        {"VORKA_8", "u", "", "password is empty"},
        {"VORKA_8", "a$b", "p", "user name holds a \"$\""},
        {"VORKA_8", "u", "p$", "password holds a \"$\""},
        {"VORKA_8", "dom\\user", "p", "user name holds \"\\\""},
        {"VORKA_8", "u", "a/b", "password holds \"/\""},
        {"VORKA_8", "u", "a:b", "password holds \":\""},
        {"VORKA_8", "u", "a*b", "password holds \"*\""},
        {"VORKA_8", "u", "a?b", "password holds \"?\""},
        {"VORKA_8", "u", "a\"b", "password holds \"\"\""},
        {"VORKA_8", "u", "a<b", "password holds \"<\""},
        {"VORKA_8", "u", "a>b", "password holds \">\""},
        {"VORKA_8", "u", "a|b", "password holds \"|\""},
        {"VORKA_8", "u\tv", "p", "user name holds a control character"},
        {"VORKA_8", "u", "p\n", "password holds a control character"},
        {"VORKA_8", "u\xC0\x80", "p", "user name is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const CopyNameCheck check = CheckCopyName(c.key, c.userName, c.password);
        EXPECT_TRUE(AnyMentions(check.errors, c.complaint)) << c.key << " / " << c.userName << " / " << c.password;
    }
}

TEST(CopyName, RefusesANameLongerThanWindowsAllows) {
    // VORKA_8 + 3 "$" + ".exe": 14 characters besides the user name and the password.
    EXPECT_TRUE(CheckCopyName("VORKA_8", std::string(120, 'u'), std::string(121, 'p')).errors.empty());
    EXPECT_TRUE(AnyMentions(CheckCopyName("VORKA_8", std::string(120, 'u'), std::string(122, 'p')).errors,
                            "256 characters long; Windows allows 255"));
    // Cyrillic letters are one character each for Windows but two bytes each here: a name that
    // Windows takes may still not fit this machine's 255 bytes, and the tool says so.
    std::string cyrillic;
    for (int i = 0; i < 120; ++i) cyrillic += "ж";
    EXPECT_TRUE(AnyMentions(CheckCopyName("VORKA_8", cyrillic, std::string(121, 'p')).errors,
                            "takes 375 bytes in UTF-8, and this machine's file system stores at most 255 "
                            "(Windows would take its 255 characters)"));
    EXPECT_TRUE(CheckCopyName("VORKA_8", std::string(120, 'u'), std::string(121, 'p')).errors.empty());
}

TEST(CopyName, RefusesCharactersOutsideWindows1251NamingEachOneUnlessForced) {
    const CopyNameCheck check = CheckCopyName("VORKA_8", "Қайрат", "пароль€№«»张😀张");
    EXPECT_TRUE(AnyMentions(check.errors, "the user name holds characters that Windows-1251 cannot hold: \"Қ\" (U+049A)."));
    EXPECT_TRUE(AnyMentions(check.errors,
                            "the password holds characters that Windows-1251 cannot hold: \"张\" (U+5F20), \"😀\" (U+1F600)."));
    // €, № and guillemets are in Windows-1251.
    const CopyNameCheck forced = CheckCopyName("VORKA_8", "Қайрат", "пароль€№«»张😀张", true);
    EXPECT_TRUE(forced.errors.empty());
    EXPECT_TRUE(AnyMentions(forced.warnings, "\"Қ\" (U+049A)"));
}

TEST(CopyName, WarnsOfSpacesAtEitherEnd) {
    const CopyNameCheck check = CheckCopyName("VORKA_8", " ivanov", "secret ");
    EXPECT_TRUE(check.errors.empty());
    EXPECT_TRUE(AnyMentions(check.warnings, "the user name begins with a space"));
    EXPECT_TRUE(AnyMentions(check.warnings, "the password ends with a space"));
    EXPECT_TRUE(CheckCopyName("VORKA_8", "i van", "se cret").warnings.empty());
}

}  // namespace
