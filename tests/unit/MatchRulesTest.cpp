// The board rules as the cells apply them, on the real match template in a headless world:
// neighbour lists, legal cells, captures, turning pictures, turn flow, passes and the end.
#include "match/BoxMng.h"
#include "match/GmMng.h"
#include "match/Opening.h"
#include "progress/DataMng.h"
#include "screens/ResultMng.h"
#include "unit/TestWorld.h"
#include <gtest/gtest.h>
#include <set>

using game::BoxMng;
using game::GmMng;

namespace {

class Match {
  public:
    explicit Match(std::uint64_t seed = 1, std::function<void(eng::KeyValueStore&)> setup = {})
        : tw(seed) {
        game::DataMng::Load(*tw.platform.store, tw.platform.log);
        if (setup) setup(*tw.platform.store);
        root = &tw.world->instantiate(layout::MatchScene);
        gm = root->get<GmMng>();
    }
    BoxMng& cell(int i) const { return *root->find("Box" + std::to_string(i))->get<BoxMng>(); }
    // '.' empty, 'W' the player's stone, 'B' the computer's, row by row; blanks are ignored.
    void setBoard(const std::string& text) {
        int i = 0;
        for (char ch : text) {
            if (ch == ' ' || ch == '\n') continue;
            BoxMng& c = cell(i++);
            c.Stone = ch == 'W' ? 1 : ch == 'B' ? 2 : 0;
            c.myRdr->sprite = c.StnSprite[static_cast<std::size_t>(c.Stone)];
        }
        ASSERT_EQ(i, 64);
    }
    // Starts a turn check for the given side, as the hand-back does.
    void checkFor(bool player) {
        GmMng::turn = !player;
        gm->Init();
    }
    std::vector<int> legalForPlayer() const {
        std::vector<int> out;
        for (int i = 0; i < 64; ++i)
            if (cell(i).myCol->enabled()) out.push_back(i);
        return out;
    }
    std::string stones() const {
        std::string s;
        for (int i = 0; i < 64; ++i)
            s += ".WB"[cell(i).Stone];
        return s;
    }
    bool tapCell(int i) {
        return tw.tap(*root->find("Box" + std::to_string(i))) == "Box" + std::to_string(i);
    }

    testing_world::TestWorld tw;
    eng::GameObject* root = nullptr;
    GmMng* gm = nullptr;
};

std::vector<int> numbers(const BoxMng::Line& line) {
    std::vector<int> out;
    for (const auto& c : line)
        if (c) out.push_back(c->No);
    return out;
}

// Stage 6 with cells 0 and 20 opened, under the given hint (setPutMode) and tint
// (setOpenMode) switches.
std::function<void(eng::KeyValueStore&)> openedCellsWith(int put, int open) {
    return [put, open](eng::KeyValueStore& s) {
        GmMng::stgNo = 5;
        s.setInt("setPutMode", put);
        s.setInt("setOpenMode", open);
        game::DataMng::openPoint[5][0] = 1;
        game::DataMng::openPoint[5][20] = 1;
    };
}

} // namespace

TEST(BoardCells, DirectionListsFromNamesAndPositions) {
    Match m;
    struct Case {
        int cell;
        std::array<std::vector<int>, 8>
            dirs; // up, down, left, right, up-left, up-right, down-left, down-right
    };
    const Case cases[] = {
        {0,
         {{{},
           {8, 16, 24, 32, 40, 48, 56},
           {},
           {1, 2, 3, 4, 5, 6, 7},
           {},
           {},
           {},
           {9, 18, 27, 36, 45, 54, 63}}}},
        {7,
         {{{},
           {15, 23, 31, 39, 47, 55, 63},
           {6, 5, 4, 3, 2, 1, 0},
           {},
           {},
           {},
           {14, 21, 28, 35, 42, 49, 56},
           {}}}},
        {27,
         {{{19, 11, 3},
           {35, 43, 51, 59},
           {26, 25, 24},
           {28, 29, 30, 31},
           {18, 9, 0},
           {20, 13, 6},
           {34, 41, 48},
           {36, 45, 54, 63}}}},
    };
    for (const auto& c : cases) {
        BoxMng& b = m.cell(c.cell);
        EXPECT_EQ(b.No, c.cell);
        for (std::size_t d = 0; d < 8; ++d)
            EXPECT_EQ(numbers(b.jointBox[d]), c.dirs[d]) << c.cell << " dir " << d;
    }
    // Every list is an unbroken run from the neighbour: no gaps before the empty tail.
    for (int i = 0; i < 64; ++i)
        for (const auto& line : m.cell(i).jointBox) {
            bool ended = false;
            for (const auto& e : line) {
                if (!e)
                    ended = true;
                else
                    EXPECT_FALSE(ended) << "gap in a list of cell " << i;
            }
        }
}

TEST(BoardCells, StartingPositionAndOpeningCells) {
    Match m;
    EXPECT_EQ(m.stones().substr(24, 16), "...WB......BW...");
    EXPECT_EQ(m.legalForPlayer(), (std::vector<int>{20, 29, 34, 43}));
    EXPECT_TRUE(GmMng::turn);
    EXPECT_EQ(GmMng::score, (std::array<int, 2>{2, 2}));
    // Defaults: no hints and no tints.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(m.cell(i).myRdr->color, eng::Color::white()) << i;
}

// The board starts with the opening's stones and its cells enabled without a turn check;
// a turn check for the player on that board must find exactly those cells, or the first
// move would be offered where the rules do not allow it (or hidden where they do).
TEST(BoardCells, TheOpeningCellsAreWhereTheRulesLetThePlayerStart) {
    Match m;
    EXPECT_EQ(m.stones(),
              std::string(27, '.') + "WB" + std::string(6, '.') + "BW" + std::string(27, '.'));
    const std::vector<int> enabled = m.legalForPlayer();
    EXPECT_EQ(enabled,
              (std::vector<int>(game::Opening::cells.begin(), game::Opening::cells.end())));
    m.checkFor(true);
    EXPECT_EQ(m.legalForPlayer(), enabled);
    EXPECT_EQ(GmMng::score, game::Opening::score());
}

TEST(BoardCells, StartTintsFollowPutAndOpenModes) {
    struct Case {
        int put, open;
        eng::Color at20, at0, at29;
    };
    auto c = [](int r, int g, int b, int a) { return eng::Color::fromBytes(r, g, b, a); };
    const eng::Color white = eng::Color::white(), tint = c(255, 252, 244, 255),
                     hint = c(250, 255, 240, 255), hintOpened = c(255, 250, 236, 255);
    // Cells 0 and 20 are opened on stage 5; 29 is not.
    const Case cases[] = {
        {1, 1, white, white, white},
        {1, 0, tint, tint, white},
        {0, 1, hintOpened, white, hint}, // the start does not look at setOpenMode for the hint
        {0, 0, hintOpened, tint, hint},
    };
    for (const auto& k : cases) {
        Match m(1, openedCellsWith(k.put, k.open));
        EXPECT_EQ(m.cell(20).myRdr->color, k.at20) << k.put << k.open;
        EXPECT_EQ(m.cell(0).myRdr->color, k.at0) << k.put << k.open;
        EXPECT_EQ(m.cell(29).myRdr->color, k.at29) << k.put << k.open;
    }
}

TEST(MoveRules, CaptureInAllEightDirectionsInDirectionOrder) {
    Match m;
    // Cell 27 sees B then W in every direction: 19/11, 35/43, 26/25, 28/29, 18/9, 20/13, 34/41,
    // 36/45.
    m.setBoard(". . . . . . . ."
               ". W . W . W . ."
               ". . B B B . . ."
               ". W B . B W . ."
               ". . B B B . . ."
               ". W . W . W . ."
               ". . . . . . . ."
               ". . . . . . . .");
    m.checkFor(true);
    EXPECT_EQ(m.legalForPlayer(), (std::vector<int>{27}));
    ASSERT_TRUE(m.tapCell(27));
    // Values change at the placement; the score waits for the next check.
    EXPECT_EQ(m.stones(), std::string("........") + ".W.W.W.." + "..WWW..." + ".WWWWW.." +
                              "..WWW..." + ".W.W.W.." + std::string(16, '.'));
    // The turn passes 0.75 s after the placement, not before.
    m.tw.advance(0.7);
    EXPECT_TRUE(GmMng::turn);
    m.tw.advance(0.1);
    EXPECT_FALSE(GmMng::turn);
    EXPECT_EQ(GmMng::score, (std::array<int, 2>{17, 0}));
}

TEST(MoveRules, LongestCaptureAndOpenRunsCaptureNothing) {
    Match m;
    // Row 0: cell 0 empty, 1..6 black, 7 white: six stones turn. Column 0 below cell 0 runs
    // black to the edge: nothing turns there. Row 2 runs into an empty cell: nothing either.
    m.setBoard(". B B B B B B W"
               "B B . . . . . ."
               "B . B . . . . ."
               "B . . . . . . ."
               "B . . . . . . ."
               "B . . . . . . ."
               "B . . . . . . ."
               "B . . . . . . .");
    m.checkFor(true);
    EXPECT_EQ(m.legalForPlayer(), (std::vector<int>{0}));
    ASSERT_TRUE(m.tapCell(0));
    EXPECT_EQ(m.stones().substr(0, 8), "WWWWWWWW");
    EXPECT_EQ(m.stones().substr(8, 8), "BB......");
    for (int i = 8; i < 64; i += 8)
        EXPECT_EQ(m.cell(i).Stone, 2) << i;
    EXPECT_EQ(m.cell(18).Stone, 2);
}

TEST(MoveRules, LegalOnlyWithARunClosedByTheMover) {
    Match m;
    // 9 has only white around it; 13 sees black then the edge of the run at an empty cell.
    m.setBoard("W W W . . . . ."
               "W . W . B B . ."
               "W W W . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . W");
    m.checkFor(true);
    EXPECT_TRUE(m.legalForPlayer().empty());
    EXPECT_FALSE(GmMng::pFlag);
}

TEST(MoveRules, ComputerCandidatesAscendingOnceEach) {
    Match m;
    m.checkFor(true);
    ASSERT_TRUE(m.tapCell(20)); // W at 20, 28 turns
    m.tw.advance(0.8);
    EXPECT_FALSE(GmMng::turn);
    EXPECT_EQ(m.gm->enemyBox, "19,21,37,");
    // A cell legal in two directions enters the list once.
    m.gm->enemyBox = "5,"; // what a check would leave; the next computer check resets it
    m.setBoard(". W B . . . . ."
               "W . . . . . . ."
               "B . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . .");
    m.checkFor(false);
    EXPECT_EQ(m.gm->enemyBox, "0,");
}

TEST(MoveRules, SecondTouchBeforeTheNextCheckPlacesNothing) {
    Match m;
    ASSERT_TRUE(m.tapCell(20));
    m.tw.advance(0.3);
    for (int i : {29, 34, 43})
        EXPECT_FALSE(m.tapCell(i)) << i;
    EXPECT_EQ(m.cell(29).Stone, 0);
    EXPECT_EQ(m.cell(34).Stone, 0);
    EXPECT_EQ(m.cell(43).Stone, 0);
    m.tw.advance(0.5);
    EXPECT_FALSE(GmMng::turn); // the computer's turn came, once
}

TEST(MoveRules, TurnedStonesSettleVisibleWithTheirPictures) {
    Match m;
    auto& res = *m.tw.platform.resources;
    ASSERT_TRUE(m.tapCell(20)); // turns 28 to white
    eng::GameObject& turned = m.cell(28).gameObject();
    EXPECT_EQ(m.cell(20).gameObject().scale.x, 1.0f); // the placed stone is not scaled
    m.tw.advance(0.55);
    EXPECT_NEAR(turned.scale.x, 0.0f, 1e-6); // shrunk away, old picture still showing
    EXPECT_EQ(m.cell(28).myRdr->sprite, res.sprite("stone_black"));
    m.tw.advance(0.25);
    EXPECT_EQ(turned.scale.x, 1.0f);
    EXPECT_EQ(m.cell(28).myRdr->sprite, res.sprite("stone_white"));
    // The computer answers after 0.5 s and its captured stone grows back with its picture.
    m.tw.advance(0.55);
    int black = -1;
    for (int i = 0; i < 64; ++i)
        if (m.cell(i).Stone == 2 && m.cell(i).gameObject().scale.x < 1.0f) black = i;
    ASSERT_GE(black, 0);
    EXPECT_EQ(m.cell(black).myRdr->sprite, res.sprite("stone_black"));
    m.tw.advance(0.8);
    EXPECT_EQ(m.cell(black).gameObject().scale.x, 1.0f);
}

TEST(MoveRules, TurningSoundFollowsTheMusicSwitch) {
    for (int flag : {0, 1}) {
        Match m(1, [&](eng::KeyValueStore& s) { s.setInt("setBgmFlag", flag); });
        ASSERT_TRUE(m.tapCell(20));
        m.tw.advance(0.02);
        EXPECT_EQ(m.cell(28).OpenSound->isPlaying(), flag == 0) << flag;
        m.tw.advance(0.8);
        EXPECT_FALSE(m.cell(28).OpenSound->isPlaying()) << flag;
    }
}

TEST(MoveRules, HintsAndTintsDuringPlay) {
    Match m(1, [](eng::KeyValueStore& s) {
        GmMng::stgNo = 2;
        s.setInt("setPutMode", 0);
        s.setInt("setOpenMode", 0);
        game::DataMng::openPoint[2][20] = 1;
        game::DataMng::openPoint[2][0] = 1;
    });
    const eng::Color tint = eng::Color::fromBytes(255, 252, 244, 255);
    ASSERT_TRUE(m.tapCell(20));
    // The placed cell ends white even though it is opened; other opened cells keep the tint;
    // the hints of the other opening cells are gone.
    EXPECT_EQ(m.cell(20).myRdr->color, eng::Color::white());
    EXPECT_EQ(m.cell(0).myRdr->color, tint);
    EXPECT_EQ(m.cell(29).myRdr->color, eng::Color::white());
    // After the computer's move the player's legal cells get the hint colour.
    m.tw.advance(2.2);
    ASSERT_TRUE(GmMng::turn);
    auto legal = m.legalForPlayer();
    ASSERT_FALSE(legal.empty());
    for (int i : legal)
        EXPECT_EQ(m.cell(i).myRdr->color,
                  m.gm->color(game::DataMng::openPoint[2][static_cast<std::size_t>(i)] ? 2 : 1))
            << i;
}

// Beneath each cell lies a tile of the layout's own: it shows an opened cell's piece of the
// picture only where opened cells are shown, marks the cells that carry a hint colour, and
// stays put and unscaled while the stone above it turns.
TEST(BoardCells, TileBeneathEachCellFollowsTheCellAndNeverTurns) {
    struct Case {
        int put, open;
        const char *at0, *at20, *at29, *at28;
    };
    // Cells 0 and 20 are opened on stage 5; 29 (a hint) and 28 (a black stone) are not.
    const Case cases[] = {
        {1, 1, "cell_tile", "cell_tile", "cell_tile", "cell_tile"},
        {1, 0, "cell_open", "cell_open", "cell_tile", "cell_tile"},
        // The start's hint colour on an opened cell does not uncover it while opened cells
        // are not shown.
        {0, 1, "cell_tile", "cell_tile_hint", "cell_tile_hint", "cell_tile"},
        {0, 0, "cell_open", "cell_open_hint", "cell_tile_hint", "cell_tile"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.put) + std::to_string(k.open));
        Match m(1, openedCellsWith(k.put, k.open));
        auto tile = [&](int i) { return m.root->find("Tile" + std::to_string(i)); };
        auto look = [&](int i) { return tile(i)->get<eng::SpriteRenderer>()->sprite->name; };
        EXPECT_EQ(look(0), k.at0);
        EXPECT_EQ(look(20), k.at20);
        EXPECT_EQ(look(29), k.at29);
        EXPECT_EQ(look(28), k.at28);
        // The tile lies exactly under its cell.
        for (int i : {0, 20, 28, 63}) {
            const auto& c = m.cell(i).gameObject();
            EXPECT_EQ(tile(i)->position, c.position) << i;
            EXPECT_EQ(tile(i)->parent()->position.x, c.parent()->position.x) << i;
            EXPECT_EQ(tile(i)->parent()->position.y, c.parent()->position.y) << i;
        }
        // Placing on 20 turns 28: the cell narrows, its tile does not; the hints are gone.
        ASSERT_TRUE(m.tapCell(20));
        m.tw.advance(0.25);
        const float sx = m.cell(28).gameObject().scale.x;
        EXPECT_GT(sx, 0.1f);
        EXPECT_LT(sx, 0.9f);
        EXPECT_EQ(tile(28)->scale, (eng::Vec3{1, 1, 1}));
        EXPECT_EQ(look(28), "cell_tile");
        EXPECT_EQ(look(29), "cell_tile");
        EXPECT_EQ(look(20), k.open == 0 ? "cell_open" : "cell_tile");
    }
}

TEST(TurnControl, PlayerPassWritesNowAndHandsOver) {
    Match m;
    // White has no move; black can play at 2 (capturing 1).
    m.setBoard("B W . . . . . ."
               ". . . . . . . ."
               "B W . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . W");
    m.checkFor(false); // black may play 2 or 18; level 1 takes 2
    ASSERT_EQ(m.gm->enemyBox, "2,18,");
    m.tw.advance(1.4); // black plays 2, hand-back to white, who has no move
    EXPECT_TRUE(GmMng::turn);
    EXPECT_TRUE(m.tw.hasLogLine("Now"));
    EXPECT_TRUE(m.gm->InfoBoard->activeSelf());
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[0]);
    EXPECT_FALSE(m.gm->BrambleObj->activeSelf());
    EXPECT_EQ(m.cell(2).Stone, 2);
    m.tw.advance(1.0);
    EXPECT_FALSE(GmMng::turn); // black again, with 18 to play
    EXPECT_EQ(m.gm->enemyBox, "18,");
    EXPECT_FALSE(m.gm->InfoBoard->activeSelf());
    EXPECT_TRUE(m.gm->BrambleObj->activeSelf());
}

TEST(TurnControl, ComputerPassWritesNoLog) {
    Match m;
    m.setBoard("W B . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . .");
    GmMng::pFlag = true; // the player could move at the latest check
    m.checkFor(false);
    EXPECT_TRUE(m.gm->InfoBoard->activeSelf());
    EXPECT_FALSE(m.tw.hasLogLine("Now"));
    m.tw.advance(1.01);
    EXPECT_TRUE(GmMng::turn);
    EXPECT_EQ(m.legalForPlayer(), (std::vector<int>{2}));
}

TEST(TurnControl, EndsWhenBothSidesAreBlockedAndMarksOnALoss) {
    Match m;
    // Neither side can move. Black leads 3 to 1: a loss, and the white cell is marked anyway.
    m.setBoard("W . . . . . . ."
               ". . . . . . . ."
               ". . . B . . . ."
               ". . . . . . . ."
               ". . . . . B . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . B");
    m.gm->enemyBox = "5,"; // black could move at its latest check
    m.checkFor(true);      // white: no move, pass notice
    EXPECT_TRUE(m.tw.hasLogLine("Now"));
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[0]);
    m.tw.advance(1.1); // black: no move either, and white had none: the end
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[1]);
    EXPECT_EQ(GmMng::score, (std::array<int, 2>{1, 3}));
    std::vector<int> marks(64, 0);
    marks[0] = 1;
    EXPECT_EQ(GmMng::recOpenBox, marks);
    EXPECT_EQ(m.gm->TurnObj->sprite, nullptr);
    m.tw.advance(1.0);
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[2]);
    EXPECT_TRUE(m.gm->InfoBoard->activeSelf());
    EXPECT_EQ(m.tw.world->find("ResultScene"), nullptr);
    EXPECT_EQ(game::ResultMng::GameScene.get(), m.root);
    m.tw.advance(1.0);
    EXPECT_NE(m.tw.world->find("ResultScene"), nullptr);
    EXPECT_TRUE(m.gm->InfoBoard->activeSelf()); // the final notice stays
}

TEST(TurnControl, WipeOutEndsAfterOnePassNotice) {
    Match m;
    // White at 2 captures the only black stone: black has nothing left.
    m.setBoard("W B . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . .");
    m.checkFor(true);
    ASSERT_TRUE(m.tapCell(2));
    m.tw.advance(0.8);
    EXPECT_FALSE(GmMng::turn);
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[0]); // black's pass
    m.tw.advance(1.0);
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[1]); // white finds nothing: the end
    EXPECT_EQ(GmMng::score, (std::array<int, 2>{3, 0}));
}

TEST(TurnControl, FullBoardEndsAtOnceWithoutPassNotice) {
    Match m;
    std::string board(64, 'W');
    board[62] = '.';
    board[63] = 'B';
    board[61] = 'B';
    m.setBoard(board);
    m.checkFor(true);
    ASSERT_TRUE(m.tapCell(62)); // fills the last cell and turns 61
    m.tw.advance(0.8);
    EXPECT_EQ(GmMng::score[0] + GmMng::score[1], 64);
    EXPECT_EQ(m.gm->InfoText->sprite, m.gm->InfoSprite[1]);
    EXPECT_FALSE(m.tw.hasLogLine("Now"));
}

TEST(TurnControl, ScoreGroupsShiftForTwoDigits) {
    Match m;
    const float px = m.gm->ScrObjPosi[0].x, ex = m.gm->ScrObjPosi[1].x;
    std::string board(64, '.');
    for (int i = 0; i < 10; ++i)
        board[static_cast<std::size_t>(i)] = 'W';
    board[20] = 'B';
    m.setBoard(board);
    m.checkFor(false);
    EXPECT_NEAR(m.gm->ScrObj[0]->position.x, px + 0.18f, 1e-6);
    EXPECT_NEAR(m.gm->ScrObj[1]->position.x, ex, 1e-6);
    board[9] = '.';
    m.setBoard(board);
    m.checkFor(false);
    EXPECT_NEAR(m.gm->ScrObj[0]->position.x, px, 1e-6);
}

TEST(Computer, PicksByLevelFromTheCandidateSets) {
    Match m;
    struct Case {
        std::vector<int> candidates;
        int lv0, lv1, lv2; // -1: not fixed
    };
    const Case cases[] = {
        {{33}, 33, 33, 33},     {{19, 26}, 26, 19, 19}, {{18, 23}, -1, 23, 18},
        {{19, 24}, -1, 24, 19}, {{0, 63}, 63, 0, 0},    {{1, 9}, 9, 1, 1},
    };
    for (const auto& c : cases)
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            eng::Random r(seed);
            if (c.lv0 >= 0) {
                EXPECT_EQ(m.gm->Pick(c.candidates, 0, r), c.lv0);
            }
            EXPECT_EQ(m.gm->Pick(c.candidates, 1, r), c.lv1);
            EXPECT_EQ(m.gm->Pick(c.candidates, 2, r), c.lv2);
        }
    // Level 0 never picks the lowest candidate when there are several, and reaches the rest.
    std::set<int> seen;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        eng::Random r(seed);
        seen.insert(m.gm->Pick({3, 10, 20, 40}, 0, r));
    }
    EXPECT_EQ(seen, (std::set<int>{10, 20, 40}));
}

TEST(Computer, TablesListEveryCellOnce) {
    Match m;
    auto check = [](const auto& table) {
        std::vector<int> seen;
        for (const auto& row : table)
            for (int v : row)
                if (v != 99) seen.push_back(v);
        std::sort(seen.begin(), seen.end());
        std::vector<int> all(64);
        for (int i = 0; i < 64; ++i)
            all[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(seen, all);
    };
    check(m.gm->EvaluatN);
    check(m.gm->EvaluatH);
}

TEST(Computer, OutOfRangeLevelPlaysAsLevelOne) {
    for (int stored : {-1, 3, 99}) {
        Match m(1, [&](eng::KeyValueStore& s) { s.setInt("setStageLv", stored); });
        EXPECT_EQ(m.gm->Lv, 1) << stored;
        EXPECT_EQ(m.tw.platform.store->getInt("setStageLv"), stored); // never rewritten
    }
}

TEST(MoveRules, LaterHintsOnOpenedCellsFollowTheOpenMode) {
    // Hints on, tints off: the opening cell 20 (opened) starts in the opened-hint colour, but a
    // hint on an opened cell in a later turn uses the plain hint colour.
    Match m(1, [](eng::KeyValueStore& s) {
        game::GmMng::stgNo = 4;
        s.setInt("setPutMode", 0);
        s.setInt("setOpenMode", 1);
        for (std::size_t i = 0; i < 64; ++i)
            game::DataMng::openPoint[4][i] = 1;
    });
    EXPECT_EQ(m.cell(20).myRdr->color, m.gm->color(2));
    ASSERT_TRUE(m.tapCell(29));
    // Colours are reset at the placement: no tint with setOpenMode 1.
    for (int i : {20, 34, 43})
        EXPECT_EQ(m.cell(i).myRdr->color, eng::Color::white()) << i;
    m.tw.advance(2.2);
    ASSERT_TRUE(GmMng::turn);
    auto legal = m.legalForPlayer();
    ASSERT_FALSE(legal.empty());
    for (int i : legal)
        EXPECT_EQ(m.cell(i).myRdr->color, m.gm->color(1)) << i;
}

TEST(TurnControl, LeavingDuringTheEndSequenceKeepsTheMatchMusicVolume) {
    Match m;
    auto& music = m.tw.world->createObject("Music");
    auto& src = music.add<eng::AudioSource>();
    src.clip = "bgm_main";
    src.loop = true;
    src.play();
    src.setVolume(0.6f);
    game::DataMng::mainBgm = &src;
    game::DataMng::mainBgmObj = &music;
    m.setBoard("W . . . . . . ."
               ". . . . . . . ."
               ". . . B . . . ."
               ". . . . . . . ."
               ". . . . . B . ."
               ". . . . . . . ."
               ". . . . . . . ."
               ". . . . . . . B");
    m.gm->enemyBox = "5,";
    m.checkFor(true);
    m.tw.advance(1.1); // the match is over
    m.tw.advance(1.5); // the screenshot is taken and the music fading
    EXPECT_LT(src.volume(), 0.6f);
    ASSERT_EQ(m.tw.tap(*m.root->find("MenuBtn")), "MenuBtn");
    ASSERT_EQ(m.tw.tap(*m.root->find("Yes")), "Yes");
    m.tw.advance(2);
    EXPECT_EQ(m.tw.world->find("MatchScene"), nullptr);
    EXPECT_EQ(m.tw.world->find("ResultScene"), nullptr);
    EXPECT_FLOAT_EQ(src.volume(), 0.6f);
    EXPECT_TRUE(src.isPlaying());
}

// The computer's turn with exactly one legal move, at a cell of two digits, and with one
// empty cell left on the board: it plays that move; neither is a pass nor the match's end.
TEST(TurnControl, TheComputerPlaysItsOnlyMoveAlsoIntoTheLastEmptyCell) {
    struct Case {
        const char* label;
        std::string board;
        int move;
    };
    std::string last(64, 'W');
    last[60] = 'B';
    last[62] = '.';
    last[63] = 'B';
    const Case cases[] = {
        {"one move, at cell 18",
         ". . . . . . . ."
         ". . . . . . . ."
         "B W . . . . . ."
         ". . . . . . . ."
         ". . . . . . . ."
         ". . . . . . . ."
         ". . . . . . . ."
         ". . . . . . . .",
         18},
        {"the last empty cell", last, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Match m;
        m.setBoard(c.board);
        GmMng::pFlag = true; // the player could move at the latest check
        m.checkFor(false);
        EXPECT_FALSE(m.gm->InfoBoard->activeSelf()) << "a pass or end notice shows";
        m.tw.advance(1.5); // the computer's pause, its stone and the turning
        EXPECT_EQ(m.cell(c.move).Stone, 2) << "the computer did not play its move";
        EXPECT_EQ(m.cell(c.move - 1).Stone, 2) << "the stone it captured did not turn";
    }
}
