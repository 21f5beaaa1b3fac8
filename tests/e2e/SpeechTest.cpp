// What the game says to a screen reader, heard through the recorded "announce" calls of a
// headless run: every move with the stones it turned, whose turn with the score, passes, the
// end with the result, the notices and the choices, in Japanese and English, each once.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <gtest/gtest.h>
#include <regex>

using e2e::GameProcess;
using nlohmann::json;

namespace {

// Row and column steps to the eight neighbours of a cell.
const int kDirections[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                               {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

// Reads the board as 64 numbers by row: 0 empty, 1 the player, 2 the computer. The cell's own No
// field gives the index, so the order of the dump does not matter.
std::vector<int> stonesOf(const json& objects) {
    std::vector<int> stones(64, 0);
    for (const auto& o : objects)
        if (o.contains("fields") && o["fields"].contains("Stone") && o["fields"].contains("No"))
            stones[o["fields"]["No"].get<int>()] = o["fields"]["Stone"].get<int>();
    return stones;
}

// Counts the stones that `mine` (1 or 2) would turn on `cell`, without changing the board; 0 means
// the move is not legal. The other side is 3 - mine. With 2 on cell 27 and 1 on cell 28, player 1
// on cell 26 turns one stone to the right.
int turnedBy(const std::vector<int>& s, int cell, int mine) {
    if (s[cell] != 0) return 0;
    int total = 0;
    for (const auto& d : kDirections) {
        int r = cell / 8 + d[0], c = cell % 8 + d[1], run = 0;
        while (r >= 0 && r < 8 && c >= 0 && c < 8 && s[r * 8 + c] == 3 - mine) {
            ++run;
            r += d[0];
            c += d[1];
        }
        // A run counts only if one of `mine` closes it. The walk may have stopped past the edge,
        // so the bounds are tested again before the board is read.
        if (run && r >= 0 && r < 8 && c >= 0 && c < 8 && s[r * 8 + c] == mine) total += run;
    }
    return total;
}

// The board after `mine` places on `cell`.
void place(std::vector<int>& s, int cell, int mine) {
    // The move is not checked for legality here; callers compare turnedBy first, which must see
    // the cell still empty.
    s[static_cast<std::size_t>(cell)] = mine;
    for (const auto& d : kDirections) {
        // The run is kept aside until its far end is known, since a run that ends at an edge or an
        // empty cell must stay as it is.
        std::vector<int> run;
        int r = cell / 8 + d[0], c = cell % 8 + d[1];
        while (r >= 0 && r < 8 && c >= 0 && c < 8 && s[r * 8 + c] == 3 - mine) {
            run.push_back(r * 8 + c);
            r += d[0];
            c += d[1];
        }
        if (!run.empty() && r >= 0 && r < 8 && c >= 0 && c < 8 && s[r * 8 + c] == mine)
            for (int x : run)
                s[static_cast<std::size_t>(x)] = mine;
    }
}

// Column letter, then row counted from 1: cell 19 is column 3, row 2, so "D3".
std::string cellName(int no) {
    return std::string(1, static_cast<char>('A' + no % 8)) + std::to_string(no / 8 + 1);
}

// Returns everything announced since the game started, oldest first; callers take the end of the
// list or remember how far they have read.
std::vector<std::string> said(GameProcess& g) {
    std::vector<std::string> out;
    for (const auto& c : g.callsOf("announce"))
        out.push_back(c["text"].get<std::string>());
    return out;
}

// The patterns of both languages capture in the same order, so one loop reads either: move gives
// who, cell and stones turned; turn and over give the player's count, then the computer's; over
// adds the result.
struct Lines {
    const char* lang;
    const char* opened; // stage 4 at the default level
    std::regex move, turn, over;
    const char* you;
    const char* win;
};

} // namespace

TEST(Speech, AWholeMatchIsToldMoveByMoveWithTheStonesTurnedAndTheResult) {
    const Lines table[] = {
        {"en", "Stage 4, normal. Your turn.",
         std::regex(R"(^(You|Computer): ([A-H][1-8]), turned (\d+)\.$)"),
         std::regex(R"(^Your turn\. You (\d+), computer (\d+)\.$)"),
         std::regex(
             R"(^Match over\. You (\d+), computer (\d+)\. (You win!|You lose\.|It's a draw\.)$)"),
         "You", "You win!"},
        {"ja", "ステージ4、つよさふつう。あなたの番",
         std::regex("^(あなた|あいて)：([A-H][1-8])、(\\d+)こ返しました$"),
         std::regex("^あなたの番。あなた(\\d+)、あいて(\\d+)$"),
         std::regex("^しゅうりょう。あなた(\\d+)、あいて(\\d+)。(かち！|まけ…|ひきわけ)$"),
         "あなた", "かち！"},
    };
    for (const Lines& l : table) {
        SCOPED_TRACE(l.lang);
        GameProcess g({"--stage-select", "--seed", "5", "--language", l.lang});
        ASSERT_EQ(g.tap("Stage3")["hit"], "Stage3");
        g.advance(0.05);
        std::size_t heard = 0;
        // Returns only the lines not yet read and moves the mark on. Each line is handed out once,
        // so a caller that drops the result loses those lines.
        auto fresh = [&] {
            auto all = said(g);
            std::vector<std::string> out(all.begin() + static_cast<long>(heard), all.end());
            heard = all.size();
            return out;
        };
        // The opening line names the stage and the level (1, the default).
        auto first = fresh();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0], l.opened);
        // Read from the scene once; from here on the computer's moves reach this board only
        // through the spoken lines, so a wrong or missing line makes it drift from the real one.
        std::vector<int> board = stonesOf(g.scene());
        int moves = 0;
        bool over = false;
        bool playersTurn = true; // the opening line says so
        // The guard bounds a match that does not end; `over` then stays false and fails the check
        // after the loop.
        for (int guard = 0; guard < 4000 && !over; ++guard) {
            if (!playersTurn) {
                // Between the player's moves only the lines are followed (a scene dump is
                // the slow part); each is checked against the rules.
                for (const std::string& line : fresh()) {
                    // The patterns are tried in turn and a line that fits none, such as a pass, is
                    // skipped.
                    std::smatch m;
                    if (std::regex_match(line, m, l.over)) {
                        over = true;
                        std::vector<int> fin = stonesOf(g.scene());
                        int you = static_cast<int>(std::count(fin.begin(), fin.end(), 1));
                        int cpu = static_cast<int>(std::count(fin.begin(), fin.end(), 2));
                        EXPECT_EQ(fin, board) << "the moves as told lead elsewhere than the board";
                        EXPECT_EQ(std::stoi(m[1]), you);
                        EXPECT_EQ(std::stoi(m[2]), cpu);
                        if (you > cpu) {
                            EXPECT_EQ(m[3], l.win);
                        }
                    } else if (std::regex_match(line, m, l.move)) {
                        // The player's line was already taken by fresh() right after the tap, so
                        // one found here is a repeat.
                        ASSERT_NE(m[1], l.you) << "a player's move said twice: " << line;
                        const std::string cell = m[2];
                        // The reverse of cellName: "D3" gives (3 - 1) * 8 + 3 = 19.
                        int no = (cell[1] - '1') * 8 + (cell[0] - 'A');
                        // Must come before place(): once the stone is down the cell is taken and
                        // turnedBy returns 0.
                        EXPECT_EQ(std::stoi(m[3]), turnedBy(board, no, 2)) << line;
                        EXPECT_GT(std::stoi(m[3]), 0) << line;
                        place(board, no, 2);
                    } else if (std::regex_match(line, m, l.turn)) {
                        json score = g.state()["GmMng.score"];
                        EXPECT_EQ(std::stoi(m[1]), score[0].get<int>()) << line;
                        EXPECT_EQ(std::stoi(m[2]), score[1].get<int>()) << line;
                        playersTurn = true;
                    }
                }
                // Time moves on only while the computer is still busy; once the turn is told, the
                // scene is read at that same moment.
                if (!playersTurn && !over) g.advance(0.1);
                continue;
            }
            json objects = g.scene();
            std::vector<int> now = stonesOf(objects);
            std::vector<int> legal;
            // The game itself says which cells are legal: those whose collider is on.
            for (const auto& o : objects)
                if (o["name"].get<std::string>().rfind("Box", 0) == 0 && o["collider"] == true &&
                    o["active"] == true)
                    legal.push_back(o["fields"]["No"].get<int>());
            ASSERT_FALSE(legal.empty())
                << "told it is the player's turn, but no cell takes a touch";
            EXPECT_EQ(board, now) << "the moves as told lead elsewhere than the board";
            // The cell that turns fewest: a long match, so the computer gets many moves.
            int best = legal.front();
            for (int c : legal)
                if (turnedBy(now, c, 1) < turnedBy(now, best, 1)) best = c;
            // Worked out on the board before the tap, as the spoken count is compared with it
            // afterwards.
            const int turns = turnedBy(now, best, 1);
            ASSERT_EQ(g.tap("Box" + std::to_string(best))["hit"], "Box" + std::to_string(best));
            // The player's own move is told at once, in the touch.
            auto mine = fresh();
            ASSERT_EQ(mine.size(), 1u) << "move " << moves;
            std::smatch m;
            ASSERT_TRUE(std::regex_match(mine[0], m, l.move)) << mine[0];
            EXPECT_EQ(m[1], l.you);
            EXPECT_EQ(m[2], cellName(best));
            EXPECT_EQ(std::stoi(m[3]), turns);
            // The model takes the player's move by the rules, not from the scene, where the stones
            // may still be turning.
            board = now;
            place(board, best, 1);
            ++moves;
            playersTurn = false;
            g.advance(0.1);
        }
        EXPECT_TRUE(over) << "no end told";
        EXPECT_GT(moves, 15);
        // Every line once: nothing is said again while the stones turn or the result shows.
        g.advance(3);
        auto all = said(g);
        // Only neighbours are compared, because a repeat would follow its original directly.
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_NE(all[i], all[i - 1]) << "said twice in a row";
        int ends = 0;
        for (const auto& s : all)
            ends += std::regex_match(s, l.over) ? 1 : 0;
        EXPECT_EQ(ends, 1);
    }
}

TEST(Speech, ChoicesPassesAndTheLeaveQuestionAreTold) {
    GameProcess g({"--stage-select", "--language", "en"});
    // The settings screen is reached from the start menu; the store holds what is chosen.
    ASSERT_EQ(g.tap("BackBtn")["hit"], "BackBtn");
    g.advance(0.1);
    ASSERT_EQ(g.tap("SettingBtn")["hit"], "SettingBtn");
    g.advance(0.1);
    // What is chosen now is read in the layer (a checked radio); the screen says nothing as
    // it opens. Each choice is told as it is made, in the words the layer then reads.
    EXPECT_TRUE(said(g).empty());
    ASSERT_EQ(g.tap("LvBtn2")["hit"], "LvBtn2");
    ASSERT_EQ(g.tap("SetBtn0-0")["hit"], "SetBtn0-0");
    ASSERT_EQ(g.tap("SetBtn1-0")["hit"], "SetBtn1-0");
    auto lines = said(g);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Level: hard chosen.");
    EXPECT_EQ(lines[1], "Save: after every match chosen.");
    EXPECT_EQ(lines[2], "Legal move hints: on chosen.");
    g.advance(0.05);
    // The value just told is the checked one of its choice; its other value is not.
    json items = g.send({{"cmd", "layer"}})["layer"]["items"];
    int hints = 0;
    for (const auto& item : items)
        if (item.value("radio", "") == "SetBtn1") {
            ++hints;
            EXPECT_EQ(item["on"].get<bool>(), item["name"] == "on (ひょうじする)") << item.dump();
        }
    EXPECT_EQ(hints, 2);
    ASSERT_EQ(g.tap("BackBtn")["hit"], "BackBtn");
    g.advance(0.1);
    ASSERT_EQ(g.tap("StartBtn")["hit"], "StartBtn");
    g.advance(0.1);
    ASSERT_EQ(g.tap("Stage0")["hit"], "Stage0");
    g.advance(0.1);
    EXPECT_EQ(said(g).back(), "Stage 1, hard. Your turn.");
    ASSERT_EQ(g.tap("MenuBtn")["hit"], "MenuBtn");
    EXPECT_EQ(said(g).back(), "Go back to stage select?");
}

#ifdef REVERSI_INFO_SERVER
TEST(Speech, ANoticeIsReadOutAsItOpensInThePlayersLanguage) {
    const std::pair<const char*, const char*> table[] = {
        {"en", "No Network Connection. Can't connect to the server. Please check your internet "
               "connection and retry."},
        {"ja", "通信エラー。サーバーに接続できませんでした。 通信環境をご確認のうえ、 "
               "再接続をお試しください。"},
    };
    e2e::InfoServerProcess s(e2e::scenarioPath("server-down.json"));
    for (const auto& [lang, text] : table) {
        SCOPED_TRACE(lang);
        GameProcess g({"--config", s.config(), "--platform", "android", "--language", lang});
        ASSERT_TRUE(e2e::waitFor(g, [&] { return !g.callsOf("announce").empty(); }));
        g.advance(1);
        auto lines = said(g);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], text);
    }
}
#endif
