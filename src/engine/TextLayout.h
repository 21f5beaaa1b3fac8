#pragma once
#include "engine/Device.h"
#include "engine/Utf8.h"
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// Line breaking and font-size fitting for UTF-8 texts (Japanese and English), shared by
// every drawing backend: a backend only supplies how wide a run of text is in its font.
//
// The work and memory of a layout are bounded by what its box can show, not by the length
// of the text: a server may send a notice of a megabyte, and only the lines that fit are
// ever looked at. Each line costs a few measurements (a galloping search over its break
// points), so the whole layout is linear in the text it shows.

// Width in pixels of one run of text (no line breaks in it) in the font being laid out.
using MeasureRun = std::function<float(std::string_view run)>;

struct TextLines {
    // Top to bottom. When the text did not fit, the last line ends in "…".
    std::vector<std::string> lines;
    bool cut = false; // some of the text was left out
};

// How many code points one line may hold at most, whatever the measurements say: text of
// zero-width characters still lays out in bounded time.
std::size_t maxLineCodePoints(float width);

// Breaks `utf8` into at most `maxLines` lines no wider than `width` pixels. "\n" (or
// "\r\n") ends a line. Japanese and Chinese may break between any two characters, except
// that closing marks and small kana never start a line and opening brackets never end
// one; other text breaks at spaces, and a word wider than the line is broken between
// characters. Lines never start or end with the spaces they broke at. If more text follows
// the last line, that line is shortened until it and "…" fit, and `cut` is set.
// width <= 0 or maxLines == 0: nothing fits (an empty result, cut if the text was not empty).
// Broken UTF-8 counts one byte per character, so it still lays out.
TextLines layoutLines(std::string_view utf8, float width, std::size_t maxLines,
                      const MeasureRun& measure);

// The lines a box `height` pixels tall holds at `lineHeight` pixels a line (at least one, so
// a single line in a box a little lower than the font's line spacing still shows).
std::size_t linesInHeight(float height, float lineHeight);

// One font size's measuring, as a fitting asks for it.
struct FontMeasure {
    MeasureRun measure; // null: the font cannot be used, nothing is drawn
    float lineHeight = 0;
};

struct FittedText {
    int fontPx = 0;
    TextLines text;
    float height = 0; // lines x line height, in pixels
};

// The largest size from maxPx down to minPx at which the whole text fits `width` x
// `maxHeight` pixels; if none does, minPx with the text cut to the lines that fit (and "…").
// maxHeight <= 0 means no height limit: the text is laid out at maxPx down to
// kTallestText pixels. `fontAt` gives the measuring of one size; it is asked for a few sizes
// only (a binary search, not every size in turn).
FittedText fitText(std::string_view utf8, float width, float maxHeight, int maxPx, int minPx,
                   const std::function<FontMeasure(int px)>& fontAt);

// The tallest text block ever laid out, in pixels (the largest frame a renderer makes).
constexpr float kTallestText = kLargestScreenSide;

} // namespace eng
