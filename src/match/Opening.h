#pragma once
#include <algorithm>
#include <array>

namespace game {

// How a match starts, in cell numbers (row * 8 + column, 0 at the top left). The board is
// laid out in this position and the player moves first; no turn check runs before the
// player's first placement, so the cells the player may take then are known here too.
struct Opening {
    struct Stone {
        int cell;
        int stone; // as BoxMng::Stone: 1 the player's (white), 2 the computer's (black)
    };
    static constexpr std::array<Stone, 4> stones{{{27, 1}, {28, 2}, {35, 2}, {36, 1}}};
    // Where a white stone captures from the starting stones: the player's legal cells.
    static constexpr std::array<int, 4> cells{20, 29, 34, 43};

    // The stone a cell starts with (0 empty).
    static constexpr int stoneAt(int cell) {
        for (const Stone& s : stones)
            if (s.cell == cell) return s.stone;
        return 0;
    }
    static constexpr bool isOpeningCell(int cell) {
        return std::find(cells.begin(), cells.end(), cell) != cells.end();
    }
    // The score the match starts with: [0] the player's stones, [1] the computer's.
    static constexpr std::array<int, 2> score() {
        std::array<int, 2> s{0, 0};
        for (const Stone& st : stones)
            ++s[static_cast<std::size_t>(st.stone - 1)];
        return s;
    }
};

} // namespace game
