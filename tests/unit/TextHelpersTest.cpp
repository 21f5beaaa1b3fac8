// The engine's shared text helpers: the one UTF-8 decoder and the log escaping that every
// line of outside text goes through.
#include "engine/Log.h"
#include "engine/Utf8.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>

TEST(Utf8, DecodesEachLengthAndReadsBrokenSequencesAsOneByte) {
    struct Case {
        std::string text;
        char32_t value;
        std::size_t bytes;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", U'\u00E9', 2, true},
        {"\xE6\x97\xA5", U'\u65E5', 3, true},
        {"\xF0\x9F\x8E\xB2", U'\U0001F3B2', 4, true},
        {"\x80", 0xfffd, 1, false},         // a continuation byte cannot start one
        {"\xFF", 0xfffd, 1, false},         // no such lead byte
        {"\xE6\x97", 0xfffd, 1, false},     // cut by the end of the text
        {"\xE6\x41\xA5", 0xfffd, 1, false}, // a missing continuation byte
    };
    for (const auto& c : cases) {
        eng::Utf8CodePoint cp = eng::decodeUtf8(c.text, 0);
        EXPECT_EQ(cp.value, c.value) << c.text;
        EXPECT_EQ(cp.bytes, c.bytes) << c.text;
        EXPECT_EQ(cp.valid, c.valid) << c.text;
    }
    EXPECT_EQ(eng::utf8CodePointCount("ミニ reversi"), 10u);
    EXPECT_EQ(eng::utf8CodePointCount(""), 0u);
    EXPECT_EQ(eng::utf8CodePointCount("ok\xE6\x97"), std::nullopt);
}

TEST(LogEscaping, ControlBytesAreShownAndLongTextIsCutWithItsSize) {
    EXPECT_EQ(eng::printableForLog("a\nb\x7f\tc"), "a\\x0ab\\x7f\\x09c");
    EXPECT_EQ(eng::printableForLog("日本"), "日本");
    EXPECT_EQ(eng::printableForLog("abcdef", 6), "abcdef");
    EXPECT_EQ(eng::printableForLog("abcdefg", 6), "abcdef... (7 bytes)");
    EXPECT_EQ(eng::printableForLog("\n\n\n", 2), "\\x0a\\x0a... (3 bytes)");
}
