#include "platform/TextLayout.h"
#include <algorithm>
#include <cmath>
#include <optional>

namespace eng {

namespace {

// One code point of UTF-8 starting at s[i]; a broken sequence counts as one byte (U+FFFD) so
// bad text still lays out (the font shows a replacement glyph) instead of looping or crashing.
std::size_t utf8Length(std::string_view s, std::size_t i, char32_t& cp) {
    Utf8CodePoint c = decodeUtf8(s, i);
    cp = c.value;
    return c.bytes;
}

bool isSpace(char32_t cp) {
    return cp == ' ' || cp == '\t';
}

// Scripts written without spaces: a line may break before any of their characters.
bool breaksAnywhere(char32_t cp) {
    return cp >= 0x2e80;
}

// Characters that must not start a line (closing marks, small kana, the long vowel mark).
bool noLineStart(char32_t cp) {
    static const std::u32string set = U"、。，．・：；？！ー）」』】〕〉》〙〗ぁぃぅぇぉっゃゅょゎ"
                                      U"ァィゥェォッャュョヮヵヶ々〜…‥゛゜％";
    return set.find(cp) != std::u32string::npos;
}
// Characters that must not end a line (opening brackets).
bool noLineEnd(char32_t cp) {
    static const std::u32string set = U"（「『【〔〈《〘〖";
    return set.find(cp) != std::u32string::npos;
}

// May a line end between `before` and `after` (the next line starting with `after`)?
bool breakBetween(char32_t before, char32_t after) {
    if (isSpace(after)) return false; // spaces stay at the end of the line they follow
    if (isSpace(before)) return true;
    if (breaksAnywhere(after)) return !noLineStart(after) && !noLineEnd(before);
    return breaksAnywhere(before) && !noLineEnd(before);
}

// The end of [from, to) without the spaces (and a "\r" of "\r\n") it ends with.
std::size_t trimEnd(std::string_view s, std::size_t from, std::size_t to) {
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t' || s[to - 1] == '\r'))
        --to;
    return to;
}

const std::string_view kEllipsis = "…";

// The last index in [0, count) for which fits() holds, assuming it holds for a prefix of the
// indices only; nullopt if it holds for none. Gallops from the start, so a line of k break
// points costs about 2 log k measurements, each of one line's text.
template <class Fits> std::optional<std::size_t> lastFitting(std::size_t count, Fits fits) {
    if (count == 0) return std::nullopt;
    std::optional<std::size_t> good;
    std::size_t bad = count; // first index known not to fit
    for (std::size_t step = 1, i = 0; i < count; i = i + step, step *= 2) {
        if (fits(i)) {
            good = i;
        } else {
            bad = i;
            break;
        }
    }
    if (!good) return std::nullopt;
    std::size_t lo = *good, hi = bad; // fits(lo), !fits(hi) (or hi == count)
    while (hi - lo > 1) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

std::size_t maxLineCodePoints(float width) {
    // A glyph is rarely narrower than half a pixel; past this many, the line is cut even
    // if the font claims they all fit.
    if (!(width < 4096)) return 8192;
    return static_cast<std::size_t>(std::max(64.0f, 2 * width));
}

std::size_t linesInHeight(float height, float lineHeight) {
    if (!(height > 0) || !(lineHeight > 0)) return 0;
    // A box laid out as n lines (n x the line height, perhaps scaled to the screen) comes
    // back a few float roundings off n, below it as often as above: allow for them, in
    // proportion to n, so such a box holds its n lines however many there are.
    const double r = static_cast<double>(height) / static_cast<double>(lineHeight);
    const double n = std::floor(r + std::max(1e-3, r * 1e-6));
    if (n >= static_cast<double>(1 << 20)) return 1 << 20;
    return std::max<std::size_t>(1, static_cast<std::size_t>(n));
}

TextLines layoutLines(std::string_view s, float width, std::size_t maxLines,
                      const MeasureRun& measure) {
    TextLines out;
    if (s.empty()) return out;
    if (!(width > 0) || maxLines == 0 || !measure) {
        out.cut = true;
        return out;
    }
    const std::size_t window = maxLineCodePoints(width);
    auto widthOf = [&](std::size_t from, std::size_t to) {
        return to > from ? measure(s.substr(from, to - from)) : 0.0f;
    };
    std::vector<std::size_t> cps;    // ends of the line's code points
    std::vector<std::size_t> breaks; // where the next line may start
    std::size_t p = 0;
    while (true) {
        while (p < s.size() && isSpace(static_cast<unsigned char>(s[p])))
            ++p;
        // Scan what one line can hold at most: its code points and break points, up to the
        // end of the paragraph or the window.
        cps.clear();
        breaks.clear();
        std::size_t i = p;
        char32_t prev = 0;
        bool paraEnds = false;
        while (cps.size() < window) {
            if (i >= s.size() || s[i] == '\n') {
                paraEnds = true;
                break;
            }
            char32_t cp = 0;
            std::size_t n = utf8Length(s, i, cp);
            if (i > p && breakBetween(prev, cp)) breaks.push_back(i);
            i += n;
            cps.push_back(i);
            prev = cp;
        }
        if (paraEnds) breaks.push_back(i); // the paragraph's end is always a break
        auto fitsAt = [&](std::size_t end) { return widthOf(p, trimEnd(s, p, end)) <= width; };

        std::size_t end = p; // the line is [p, end); the next one starts at `end`
        if (paraEnds && fitsAt(breaks.back())) {
            end = breaks.back(); // the common case: the rest of the paragraph fits
        } else if (auto b = lastFitting(breaks.size(),
                                        [&](std::size_t k) { return fitsAt(breaks[k]); })) {
            end = breaks[*b];
        } else {
            // A word wider than the line: break it between characters, at least one of them.
            std::size_t limit = breaks.empty() ? (cps.empty() ? p : cps.back()) : breaks.front();
            std::size_t count = static_cast<std::size_t>(
                std::upper_bound(cps.begin(), cps.end(), limit) - cps.begin());
            auto c = lastFitting(count, [&](std::size_t k) { return fitsAt(cps[k]); });
            end = cps.empty() ? p : cps[c ? *c : 0];
        }
        std::size_t shownEnd = trimEnd(s, p, end);
        bool lastOfText = end >= s.size();
        if (out.lines.size() + 1 == maxLines && !lastOfText) {
            // The last line that fits and more text follows: shorten it until "…" fits too.
            std::size_t count = static_cast<std::size_t>(
                std::upper_bound(cps.begin(), cps.end(), shownEnd) - cps.begin());
            auto withMark = [&](std::size_t to) {
                std::string run(s.substr(p, trimEnd(s, p, to) - p));
                run += kEllipsis;
                return measure(run) <= width;
            };
            std::optional<std::size_t> c;
            if (count > 0) c = lastFitting(count, [&](std::size_t k) { return withMark(cps[k]); });
            std::string line;
            if (c)
                line =
                    std::string(s.substr(p, trimEnd(s, p, cps[*c]) - p)) + std::string(kEllipsis);
            else if (measure(kEllipsis) <= width)
                line = std::string(kEllipsis);
            out.lines.push_back(std::move(line));
            out.cut = true;
            return out;
        }
        out.lines.emplace_back(s.substr(p, shownEnd - p));
        if (lastOfText) return out;
        p = end;
        if (s[p] == '\n') ++p; // a new paragraph (possibly empty: "a\n" is two lines)
    }
}

FittedText fitText(std::string_view utf8, float width, float maxHeight, int maxPx, int minPx,
                   const std::function<FontMeasure(int px)>& fontAt) {
    auto at = [&](int px) {
        FittedText f;
        f.fontPx = px;
        FontMeasure m = fontAt(px);
        if (!m.measure || !(m.lineHeight > 0)) return f; // nothing can be drawn at all
        float limit = maxHeight > 0 ? std::min(maxHeight, kTallestText) : kTallestText;
        f.text = layoutLines(utf8, width, linesInHeight(limit, m.lineHeight), m.measure);
        f.height = static_cast<float>(f.text.lines.size()) * m.lineHeight;
        return f;
    };
    FittedText best = at(maxPx);
    if (!best.text.cut || maxHeight <= 0 || minPx >= maxPx) return best;
    // A text too long even at the smallest size (a huge notice) needs no search: it is cut
    // at that size, and no other size is ever opened.
    FittedText smallest = at(minPx);
    if (smallest.text.cut) return smallest;
    // Smaller sizes hold more text; find the largest that holds all of it.
    int lo = minPx + 1, hi = maxPx - 1; // candidates
    FittedText found = std::move(smallest);
    while (lo <= hi) {
        int mid = lo + (hi - lo + 1) / 2;
        FittedText f = at(mid);
        if (!f.text.cut) {
            found = std::move(f);
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

} // namespace eng
