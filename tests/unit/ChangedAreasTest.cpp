#include "engine/ChangedAreas.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace eng;

namespace {

// A cell of the board as the renderer sees a stone or a mark in it: 128 px cells from
// (71, 771), each command reaching 2 px past its picture for the smoothing of its edges.
Rect cell(int col, int row) {
    return {71.0f + 128.0f * static_cast<float>(col) - 2,
            771.0f + 128.0f * static_cast<float>(row) - 2, 132, 132};
}

bool covered(const std::vector<Rect>& out, float x, float y) {
    for (const Rect& r : out)
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
    return false;
}

// Every pixel of every rectangle added lies in some rectangle given back: a pixel left out
// would keep the last frame's picture there (a smear).
void expectCovers(const std::vector<Rect>& in, const std::vector<Rect>& out) {
    for (const Rect& r : in)
        for (float y = r.y + 0.5f; y < r.y + r.h; y += 1)
            for (float x = r.x + 0.5f; x < r.x + r.w; x += 1)
                if (!covered(out, x, y)) {
                    ADD_FAILURE() << "pixel " << x << "," << y
                                  << " of an added rectangle is left out";
                    return;
                }
}

float sumOf(const std::vector<Rect>& rs) {
    float s = 0;
    for (const Rect& r : rs)
        s += r.w * r.h;
    return s;
}

struct Case {
    std::string name;
    std::vector<Rect> in;
    std::size_t mostRects; // at most this many rectangles come back
    float mostArea;        // and they cover at most this many pixels
};

std::vector<Case> cases() {
    std::vector<Case> out;
    // The legal-move marks of a board often lie on diagonals: neighbours touch only at a
    // corner, and one box round them would be the whole board (1 M pixels of pictures
    // drawn again instead of 140 K).
    Case diagonal{"diagonal cells stay apart", {}, 8, 8 * 132 * 132};
    for (int i = 0; i < 8; ++i)
        diagonal.in.push_back(cell(i, i));
    out.push_back(diagonal);
    Case scattered{"scattered marks and a turned row", {}, 24, 0};
    for (auto [c, r] : {std::pair{2, 3}, {3, 2}, {4, 5}, {5, 4}, {1, 1}, {6, 6}, {0, 7}, {7, 0}})
        scattered.in.push_back(cell(c, r));
    for (int c = 2; c <= 5; ++c)
        scattered.in.push_back(cell(c, 6));
    scattered.mostArea = 1.05f * (8 + 4) * 132 * 132;
    out.push_back(scattered);
    // Side by side the joint box adds nothing: one pass over the pictures, not eight.
    Case row{"a row of cells is one rectangle", {}, 1, 1028 * 132 + 8 * 132};
    for (int c = 0; c < 8; ++c)
        row.in.push_back(cell(c, 3));
    out.push_back(row);
    // A stone growing in its cell, a score text changing inside its panel.
    out.push_back({"a rectangle inside another adds nothing",
                   {{100, 100, 60, 60}, {90, 90, 80, 80}, {7, 542, 370, 188}, {40, 560, 100, 40}},
                   2,
                   80 * 80 + 370 * 188});
    // Far more than the renderer draws apart: the closest are joined, nothing is lost.
    Case many{"many rectangles are joined down to the most", {}, 24, 1170.0f * 2532};
    for (int i = 0; i < 200; ++i)
        many.in.push_back({static_cast<float>((i * 97) % 1100),
                           static_cast<float>((i * 211) % 2400), static_cast<float>(20 + i % 30),
                           static_cast<float>(20 + (i * 7) % 40)});
    out.push_back(many);
    return out;
}

TEST(ChangedAreas, CoverWhatChangedWithoutMuchMore) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ChangedAreas areas;
        for (const Rect& r : c.in)
            areas.add(r);
        expectCovers(c.in, areas.rects());
        EXPECT_LE(areas.rects().size(), c.mostRects);
        EXPECT_LE(areas.area(), c.mostArea);
        EXPECT_FLOAT_EQ(areas.area(), sumOf(areas.rects()));
    }
}

TEST(ChangedAreas, EmptyRectanglesAreNothing) {
    ChangedAreas areas;
    areas.add({10, 10, 0, 50});
    areas.add({10, 10, 50, -3});
    EXPECT_TRUE(areas.rects().empty());
    EXPECT_EQ(areas.area(), 0);
}

} // namespace

namespace {

struct EditCase {
    std::string from, to;
    std::size_t edits; // the fewest there are
};

TEST(ListEdits, TheFewestTakenOutAndPutInLeadFromOneListToTheOther) {
    const EditCase table[] = {
        {"abcdef", "abcdef", 0},
        {"abcdef", "abXcdef", 1},
        {"abcdef", "acdf", 2},
        {"", "abc", 3},
        {"abc", "", 3},
        {"abcabba", "cbabac", 5},
        {"mmmmAmmmm", "mmmmmmmm", 1},
        {"aXbXcXd", "aYbYcYd", 6},
        {"abcd", "dcba", 6},
    };
    for (const EditCase& c : table) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        std::vector<std::size_t> out, in;
        ASSERT_TRUE(listEdits(
            c.from.size(), c.to.size(),
            [&](std::size_t i, std::size_t j) { return c.from[i] == c.to[j]; }, 64, out, in));
        EXPECT_EQ(out.size() + in.size(), c.edits);
        // What is left of each list once its edits are left out is the same, in order.
        std::string keptOld, keptNew;
        for (std::size_t i = 0; i < c.from.size(); ++i)
            if (std::find(out.begin(), out.end(), i) == out.end()) keptOld += c.from[i];
        for (std::size_t j = 0; j < c.to.size(); ++j)
            if (std::find(in.begin(), in.end(), j) == in.end()) keptNew += c.to[j];
        EXPECT_EQ(keptOld, keptNew);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
        EXPECT_TRUE(std::is_sorted(in.begin(), in.end()));
    }
}

// The fewest edits are those the longest common subsequence leaves: lists of a few kinds
// of item, as a frame's commands repeat the same few (a cell, a stone, a mark).
TEST(ListEdits, AsFewAsTheLongestCommonSubsequenceLeaves) {
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 300; ++round) {
        std::string a, b;
        for (std::size_t i = next() % 24; i > 0; --i)
            a += static_cast<char>('a' + next() % 3);
        for (std::size_t i = next() % 24; i > 0; --i)
            b += static_cast<char>('a' + next() % 3);
        std::vector<std::vector<std::size_t>> lcs(a.size() + 1,
                                                  std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j)
                lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1
                                                 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
        std::vector<std::size_t> out, in;
        ASSERT_TRUE(listEdits(
            a.size(), b.size(), [&](std::size_t i, std::size_t j) { return a[i] == b[j]; }, 64, out,
            in))
            << a << " -> " << b;
        EXPECT_EQ(out.size() + in.size(), a.size() + b.size() - 2 * lcs[a.size()][b.size()])
            << a << " -> " << b;
        for (std::size_t i : out)
            EXPECT_LT(i, a.size());
        for (std::size_t j : in)
            EXPECT_LT(j, b.size());
    }
}

TEST(ListEdits, GivesUpPastTheMostEdits) {
    std::vector<std::size_t> out, in;
    auto same = [](std::size_t, std::size_t) { return false; };
    EXPECT_FALSE(listEdits(10, 10, same, 19, out, in));
    EXPECT_TRUE(listEdits(10, 10, same, 20, out, in));
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(in.size(), 10u);
}

} // namespace
