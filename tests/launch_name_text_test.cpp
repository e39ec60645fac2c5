#include "provider/launch_name_text.h"

#include <gtest/gtest.h>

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
        {"VORKA_8$u$Пароль😀!$.exe", {"Пароль😀!", "Пароль??!"}, "VORKA_8$u$********$.exe"},
        {"VORKA_8$u$pwҚ张$.exe", {"pwҚ张", "pw??"}, "VORKA_8$u$********$.exe"},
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

}  // namespace
