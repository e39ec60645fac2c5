#include "launcher/command_line.h"

#include <gtest/gtest.h>

namespace {

bool SingleByte(unsigned char) {
    return false;
}

// Lead bytes of code page 932 (Shift JIS).
bool CodePage932(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct QuoteCase {
    const char* argument;
    const char* quoted;
};


TEST(QuoteArgument, SurvivesTheWindowsCommandLineSplitter) {
    const QuoteCase cases[] = {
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
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteArgument(c.argument, SingleByte), c.quoted) << "argument: " << c.argument;
        // Without lead bytes in the text the code page changes nothing.
        EXPECT_EQ(QuoteArgument(c.argument, CodePage932), c.quoted) << "argument: " << c.argument;
    }
}

TEST(QuoteArgument, TakesNoTrailByteForABackslashInDoubleByteCodePages) {
    // "\x83\x5C" is KATAKANA SO, "\x95\x5C" is a kanji (hyou): both end in the byte of "\".
    const QuoteCase cases[] = {
        {"\x83\x5C", "\"\x83\x5C\""},
        {"user\x83\x5C", "\"user\x83\x5C\""},
        {"\x83\x5C\x95\x5C", "\"\x83\x5C\x95\x5C\""},
        {"\x83\x5C\"", "\"\x83\x5C\\\"\""},          // the quote after it is escaped once
        {"\x83\x5C\\", "\"\x83\x5C\\\\\""},           // a real backslash after it is doubled
        {"\\\x83\x5C", "\"\\\x83\x5C\""},             // a real backslash before it stays single
        {"\x83\x5C\\\"", "\"\x83\x5C\\\\\\\"\""},     // a real backslash, then a quote
        {"x\x83", "\"x\x83\""},                       // a lead byte cut off at the end
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument, CodePage932), c.quoted) << "argument: " << c.argument;
}

}  // namespace
