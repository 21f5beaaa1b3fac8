#include "engine/TextLayout.h"
#include <gtest/gtest.h>

using namespace eng;

namespace {

// A monospaced stand-in font: 10 px a character, 20 px for the wide ones (kana, kanji and
// Japanese marks), so every expected line can be worked out by hand.
struct FakeFont {
    std::size_t measuredBytes = 0;
    std::size_t calls = 0;
    float operator()(std::string_view run) {
        ++calls;
        measuredBytes += run.size();
        float w = 0;
        for (std::size_t i = 0; i < run.size();) {
            std::size_t n = utf8CodePointLength(run, i);
            w += n == 3 && run.substr(i, n) != "…" ? 20 : 10;
            i += n;
        }
        return w;
    }
};

TextLines lay(std::string_view text, float width, std::size_t maxLines, FakeFont* font = nullptr) {
    FakeFont local;
    FakeFont& f = font ? *font : local;
    return layoutLines(text, width, maxLines, [&](std::string_view run) { return f(run); });
}

using Lines = std::vector<std::string>;

} // namespace

TEST(TextLayout, BreaksJapaneseAnywhereEnglishAtSpacesAndLongWordsBetweenLetters) {
    struct Case {
        const char* text;
        float width;
        Lines lines;
    } cases[] = {
        {"あいうえおか", 60, {"あいう", "えおか"}},
        // A closing mark stays with the character before it, an opening bracket with the one
        // after it.
        {"あい。うえ", 40, {"あ", "い。", "うえ"}},
        {"あ「い」う", 60, {"あ", "「い」", "う"}},
        {"one two three", 65, {"one", "two", "three"}},
        {"one two three", 80, {"one two", "three"}},
        {"   lead and  trail  ", 100, {"lead and", "trail"}},
        {"abcdefghijkl", 50, {"abcde", "fghij", "kl"}},
        {"ab abcdefghijkl", 50, {"ab", "abcde", "fghij", "kl"}},
        {"Play オセロ now", 60, {"Play", "オセロ", "now"}},
        {"a\n\nb\r\nc", 100, {"a", "", "b", "c"}},
        {"a\n", 100, {"a", ""}},
        {"\xff\xfe", 100, {"\xff\xfe"}}, // broken bytes count one character each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLines t = lay(c.text, c.width, 100);
        EXPECT_EQ(t.lines, c.lines);
        EXPECT_FALSE(t.cut);
    }
    EXPECT_TRUE(lay("", 100, 5).lines.empty());
}

TEST(TextLayout, WhatDoesNotFitEndsInAnEllipsisOnTheLastLine) {
    struct Case {
        const char* text;
        float width;
        std::size_t maxLines;
        Lines lines;
    } cases[] = {
        {"あいうえおかきくけこ", 60, 2, {"あいう", "えお…"}},
        {"one two three four", 80, 1, {"one two…"}},
        {"one two three four", 75, 1, {"one tw…"}},
        {"abcdefghijkl", 50, 2, {"abcde", "fghi…"}},
        {"a\nb\nc", 100, 2, {"a", "b…"}},
        {"あい", 5, 1, {""}}, // not even the mark fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeFont f;
        TextLines t = lay(c.text, c.width, c.maxLines, &f);
        EXPECT_EQ(t.lines, c.lines);
        EXPECT_TRUE(t.cut);
        for (const std::string& l : t.lines)
            EXPECT_LE(f(l), c.width) << l;
    }
    // Exactly as many lines as allowed: nothing is cut.
    EXPECT_EQ(lay("あいうえおか", 60, 2).lines, (Lines{"あいう", "えおか"}));
    EXPECT_FALSE(lay("あいうえおか", 60, 2).cut);
    // No room at all.
    EXPECT_TRUE(lay("あ", 0, 3).cut);
    EXPECT_TRUE(lay("あ", 100, 0).lines.empty());
}

// A server can send a notice of nearly a megabyte; laying it out in a box of a few lines
// must only ever look at what those lines can show.
TEST(TextLayout, AHugeTextIsMeasuredOnlyAsFarAsItsLinesShow) {
    std::string noSpaces(1000000, 'x'), words, japanese, spacesThenWord(1000000, ' ');
    while (words.size() < 1000000)
        words += "stone board ";
    while (japanese.size() < 1000000)
        japanese += "新しいステージを追加しました。";
    spacesThenWord += "end";
    for (const std::string* text : {&noSpaces, &words, &japanese}) {
        FakeFont f;
        TextLines t = lay(*text, 480, 15, &f);
        EXPECT_EQ(t.lines.size(), 15u);
        EXPECT_TRUE(t.cut);
        // 15 lines of at most 48 characters, each measured a few times.
        EXPECT_LT(f.measuredBytes, 60000u);
        EXPECT_LT(f.calls, 15u * 40);
    }
    FakeFont f;
    EXPECT_EQ(lay(spacesThenWord, 480, 15, &f).lines, Lines{"end"});
    EXPECT_LT(f.measuredBytes, 100u);
}

TEST(TextLayout, FittingTakesTheLargestSizeThatHoldsTheWholeText) {
    // A size of px pixels: characters px wide, lines px tall.
    std::vector<int> asked;
    auto fontAt = [&](int px) {
        asked.push_back(px);
        FontMeasure m;
        m.lineHeight = static_cast<float>(px);
        m.measure = [px](std::string_view run) {
            float w = 0;
            for (std::size_t i = 0; i < run.size(); i += utf8CodePointLength(run, i))
                w += static_cast<float>(px);
            return w;
        };
        return m;
    };
    // 40 characters in a box 200 x 100: 24 px holds 8 a line, 4 lines = 32 (too few);
    // 20 px holds 10 a line, 5 lines = 50.
    std::string text(40, 'a');
    FittedText f = fitText(text, 200, 100, 24, 14, fontAt);
    EXPECT_EQ(f.fontPx, 20);
    EXPECT_FALSE(f.text.cut);
    EXPECT_EQ(f.height, 80); // 40 / 10 = 4 lines of 20
    EXPECT_LE(asked.size(), 6u) << "a search over the sizes, not every size in turn";

    FittedText small = fitText("short", 200, 100, 24, 14, fontAt);
    EXPECT_EQ(small.fontPx, 24);
    EXPECT_EQ(small.height, 24);

    // Too long at every size: the smallest, cut to the lines that fit, after trying only the
    // largest and the smallest.
    asked.clear();
    FittedText cut = fitText(std::string(1000, 'a'), 200, 100, 24, 14, fontAt);
    EXPECT_EQ(asked, (std::vector<int>{24, 14}));
    EXPECT_EQ(cut.fontPx, 14);
    EXPECT_TRUE(cut.text.cut);
    EXPECT_EQ(cut.text.lines.size(), 7u); // 100 / 14
    EXPECT_LE(cut.height, 100);
    EXPECT_EQ(cut.text.lines.back().substr(cut.text.lines.back().size() - 3), "…");

    // No height limit: the size asked for, all lines.
    FittedText open = fitText(text, 200, 0, 24, 14, fontAt);
    EXPECT_EQ(open.fontPx, 24);
    EXPECT_EQ(open.text.lines.size(), 5u);
}
