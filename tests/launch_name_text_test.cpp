#include "provider/launch_name_text.h"

#include "provider/text_encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using Forms = std::vector<std::string>;

// The one masking rule of try, inspect and issue: the password as given and as the launcher reads
// it through Windows-1251 (one "?" per UTF-16 unit), every occurrence, anywhere in the name.
TEST(Masking, HidesEveryFormOfThePasswordWhereverItStands) {
    const struct {
        const char* name;
        Forms forms;
        const char* masked;
    } cases[] = {
        {"VORKA_8$ivanov$s3cret!$.exe", {"s3cret!"}, "VORKA_8$ivanov$********$.exe"},
        {"VORKA_8$ivanov$ivanov$.exe", {"ivanov"}, "VORKA_8$********$********$.exe"},
        {"VORKA_8$u$Пароль😀!$.exe", {"Пароль😀!", "Пароль?\?!"}, "VORKA_8$u$********$.exe"},
        {"VORKA_8$u$pwҚ张$.exe", {"pwҚ张", "pw??"}, "VORKA_8$u$********$.exe"},
        // Characters with a best fit in the code page arrive as it, not as "?".
        {"VORKA_8$u$pwé€Àｘ$.exe", {"pwé€Àｘ", "pwe€Ax"}, "VORKA_8$u$********$.exe"},
        {"VORKA_8$u$$.exe", {}, "VORKA_8$u$$.exe"},
        {"renamed.exe", {}, "renamed.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordForms(c.name), c.forms) << c.name;
        EXPECT_EQ(MaskedPath(std::string("/home/p/") + c.name), std::string("/home/p/") + c.masked) << c.name;
    }
    // What the launcher shows and sends holds the read form, as often as it stands there.
    const Forms forms = PasswordForms("VORKA_8$u??x$u??x😀$.exe");
    EXPECT_EQ(Masked("/user:u??x /pass:u??x?? и пароль u??x??", forms), "/user:u??x /pass:******** и пароль ********");
}

// The launcher reads its name through the code page's table: every UTF-16 unit as the table of
// Windows-1251 that Wine carries (the same as Windows') maps it, best fit included.
TEST(Masking, ReadsEachCharacterAsTheCodePagesTableDoes) {
    std::ifstream file("/usr/share/wine/nls/c_1251.nls", std::ios::binary);
    ASSERT_TRUE(file) << "no /usr/share/wine/nls/c_1251.nls: ./vorka deps installs Wine";
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A header of 13 16-bit words, the size of the byte-to-character table, that table, then one
    // byte for each UTF-16 unit.
    const std::size_t wideTable = 2 * (13 + 1 + 259);
    ASSERT_EQ(table.size(), wideTable + 65536);
    std::size_t differing = 0;
    for (long unit = 0x80; unit < 0x10000; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const std::string character = unit < 0x800 ? std::string{static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F))}
                                                   : std::string{static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | (unit >> 6 & 0x3F)),
                                                                 static_cast<char>(0x80 | (unit & 0x3F))};
        const std::string expected = Cp1251ToUtf8(std::string(1, table[wideTable + unit]));
        // U+0098 is no character of Windows-1251 here, but a control character the names refuse.
        if (unit != 0x98 && AsCp1251Reads(character) != expected && ++differing <= 5) {
            ADD_FAILURE() << "U+" << std::hex << unit << " reads as " << AsCp1251Reads(character) << ", not " << expected;
        }
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
