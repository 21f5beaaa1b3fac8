// The pure readers of the info server's answers, on their own: numbers of the common
// information's sizes and the character count of the country answer.
#include "common/VelmoAnswers.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>

using game::VelmoAnswers;

TEST(VelmoAnswersText, Int32TextsReadToTheEdgesOfTheRangeAndNoFurther) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> want;
    };
    const Case cases[] = {
        {"1125", 1125},
        {" \t828\t ", 828},
        {"+7", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelmoAnswers::ParseInt32(c.text), c.want) << '"' << c.text << '"';
}

TEST(VelmoAnswersText, CharactersAreCodePointsOfValidUtf8ElseBytes) {
    struct Case {
        std::string text;
        std::size_t want;
    };
    const Case cases[] = {
        {"JP", 2},
        {"", 0},
        {"日本", 2},              // two 3-byte code points
        {"\xC3\xA9x", 2},         // 2-byte code point + ASCII
        {"\xF0\x9F\x8E\xB2", 1},  // a 4-byte code point
        {"\xE6\x97", 2},          // cut in the middle of a code point: bytes
        {"\xFF\xFE", 2},          // not UTF-8 at all: bytes
        {"a\xE6\x97\xA5\x80", 5}, // a stray continuation byte: bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelmoAnswers::CharCount(c.text), c.want) << c.text;
}
