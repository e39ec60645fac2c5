// Text from outside as the provider's tool and the customer's helper show it: the same characters
// escaped in both, each in the same form.
#include "provider/terminal_output.h"
#include "trust/wide_text.h"

#include <gtest/gtest.h>

namespace {

struct HiddenCase {
    std::wstring text;
    std::string shown;
};

TEST(HiddenCharacters, AreEscapedAlikeByTheProvidersToolAndTheHelper) {
    const HiddenCase cases[] = {
        {L"a\u2028b\u2029c", "a\\u2028b\\u2029c"},  // line and paragraph separators (Zl, Zp)
        {L"\u202Etxt.exe", "\\u202etxt.exe"},  // right-to-left override (Cf)
        {L"\u2066x\u2069 \u200E\u00AD", "\\u2066x\\u2069 \\u200e\\u00ad"},  // isolates, a mark, a soft hyphen
        {L"\U000E0001tag", "\\U000e0001tag"},  // outside the first plane
        {L"\r\n\t\x1b\x7f\u0085", "\\r\\n\\t\\x1b\\x7f\\u0085"},  // control characters (Cc)
        {L"Иван\u00A0😀 ok", "Иван\xC2\xA0" "😀 ok"},  // a no-break space, an emoji: shown
    };
    for (const HiddenCase& c : cases) {
        const std::string utf8 = Utf8(c.text);
        EXPECT_EQ(Printable(utf8), c.shown) << utf8;
        EXPECT_EQ(Utf8(Printable(c.text)), c.shown) << utf8;
    }
}

}  // namespace
