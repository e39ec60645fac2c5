#include "provider/copy_name.h"
#include "provider/text_encoding.h"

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
        {"VORKA_8", "u", "p$", "the password's 2nd character is not allowed in a copy's name"},
        {"VORKA_8", "dom\\user", "p", "user name holds \"\\\""},
        {"VORKA_8", "a/b:c*d", "p", "user name holds \"/\", \":\", \"*\", which Windows does not allow"},
        {"VORKA_8", "a\"b<c>d|e", "p", "user name holds \"\"\", \"<\", \">\", \"|\", which"},
        {"VORKA_8", "u", "a*b?c", "the password's 2nd and 4th characters are not allowed in a copy's name"},
        {"VORKA_8", "u", "a/b:c\\d$e\"f<g>h|", "the password's 2nd, 4th, 6th, 8th, 10th, 12th, 14th and 16th characters are"},
        {"VORKA_8", "u", "p\x01", "the password's 2nd character is not allowed"},
        {"VORKA_8_Onlien", "u", "p", "(did you mean VORKA_8_Online?)"},
        {"VORKA_LOD_RU", "", "", "user name is empty"},
        {"VORKA_LOD_RU", "", "", "password is empty"},
        {"VORKA_8", "u\tv", "p", "user name holds a control character (U+0009)"},
        {"VORKA_8", "u", "p\n", "the password's 2nd character is not allowed"},
        {"VORKA_8", "u\xC0\x80", "p", "user name is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const CopyNameCheck check = CheckCopyName(c.key, c.userName, c.password);
        EXPECT_TRUE(AnyMentions(check.errors, c.complaint)) << c.key << " / " << c.userName << " / " << c.password << ": "
                                                            << (check.errors.empty() ? "" : check.errors.back());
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
    const CopyNameCheck check = CheckCopyName("VORKA_8", "Қайрат😀", "пароль€№«»张😀张");
    EXPECT_TRUE(AnyMentions(check.errors, "the user name holds characters that Windows-1251 cannot hold: \"Қ\" (U+049A), "
                                          "\"😀\" (U+1F600). On a Windows with a Russian code page the launcher reads "
                                          "the user name as \"?айрат??\""));
    // €, № and guillemets are in Windows-1251; the password's characters are never quoted.
    EXPECT_TRUE(AnyMentions(check.errors, "the password's 11th, 12th and 13th characters are outside Windows-1251"));
    for (const std::string& error : check.errors) {
        EXPECT_EQ(error.find("张"), std::string::npos) << error;
        EXPECT_EQ(error.find("пароль"), std::string::npos) << error;
    }
    const CopyNameCheck forced = CheckCopyName("VORKA_8", "Қайрат", "пароль€№«»张😀张", true);
    EXPECT_TRUE(forced.errors.empty());
    EXPECT_TRUE(AnyMentions(forced.warnings, "\"Қ\" (U+049A)"));
    EXPECT_TRUE(AnyMentions(forced.warnings, "the password's 11th, 12th and 13th characters"));
    // A full-width "＄" or "＼" arrives as "$" or "\\": the launcher would split another name.
    for (const char* password : {"a＄b", "a＼b"}) {
        EXPECT_TRUE(AnyMentions(CheckCopyName("VORKA_8", "u", password, true).errors,
                                "the launcher would not read the name back as these three fields"))
            << password;
    }
    EXPECT_TRUE(AnyMentions(CheckCopyName("VORKA_8", "Renée", "p").errors, "reads the user name as \"Renee\""));
}

// A user name that holds the password is quoted with the password masked, in either form.
TEST(CopyName, QuotesNoUserNameThatHoldsThePassword) {
    const CopyNameCheck check = CheckCopyName("VORKA_8", "Қайрат张", "Қайрат", true);
    EXPECT_TRUE(AnyMentions(check.warnings, "reads the user name as \"********?\""));
    for (const std::string& warning : check.warnings) EXPECT_EQ(warning.find("айрат"), std::string::npos) << warning;
    EXPECT_TRUE(AnyMentions(CheckCopyName("VORKA_8", "ivanov张", "ivanov").errors, "reads the user name as \"********?\""));
}

TEST(CopyName, NamesEveryProblemOfANameAtOnce) {
    const CopyNameCheck check = CheckCopyName("", "a*b?c$Қ", "x:y张");
    const char* const expected[] = {
        "the profile key is empty",
        "the user name holds a \"$\"",
        "the user name holds \"*\", \"?\", which Windows does not allow",
        "the user name holds characters that Windows-1251 cannot hold: \"Қ\" (U+049A)",
        "the password's 2nd character is not allowed",
        "the password's 4th character is outside Windows-1251",
    };
    for (const char* part : expected) EXPECT_TRUE(AnyMentions(check.errors, part)) << part;
    EXPECT_EQ(check.errors.size(), 6u);
}

TEST(CopyName, CountsPositionsAsOrdinals) {
    const struct {
        std::size_t number;
        const char* text;
    } cases[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
                 {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}};
    for (const auto& c : cases) EXPECT_EQ(Ordinal(c.number), c.text);
}

TEST(CopyName, WarnsOfSpacesAtEitherEnd) {
    const CopyNameCheck check = CheckCopyName("VORKA_8", " ivanov", "secret ");
    EXPECT_TRUE(check.errors.empty());
    EXPECT_TRUE(AnyMentions(check.warnings, "the user name begins with a space"));
    EXPECT_TRUE(AnyMentions(check.warnings, "the password ends with a space"));
    EXPECT_TRUE(CheckCopyName("VORKA_8", "i van", "se cret").warnings.empty());
}

}  // namespace
