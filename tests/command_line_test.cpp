#include "launcher/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteArgument, SurvivesTheWindowsCommandLineSplitter) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"a\\b", "\"a\\b\""},              // backslashes not before a quote stay single
        {"a\\\\b", "\"a\\\\b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},       // a\"b: two backslashes for one, then \"
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // a\\"b
        {"end\\", "\"end\\\\\""},            // before the closing quote: doubled
        {"end\\\\", "\"end\\\\\\\\\""},
        {"/pass:x", "\"/pass:x\""},
        {"%PATH% & ^ | < >", "\"%PATH% & ^ | < >\""},
        {"\xEF\xE0\xF0\xEE\xEB\xFC", "\"\xEF\xE0\xF0\xEE\xEB\xFC\""},  // Cyrillic bytes pass as they are
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << "argument: " << c.argument;
}

}  // namespace
