// Whole matches through the automation protocol: the flow from a stage tile to the result
// screen, the progress merge by save mode, sharing, the in-match menu and a second run.
#include "e2e/GameProcess.h"
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;

namespace {

// Writes a store file with the given ints before the game starts.
void seedStore(const std::string& dir, const json& ints) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends. A
    // game started afterwards reads it whole.
    std::ofstream(dir + "/store.json") << json{{"ints", ints}, {"texts", json::object()}}.dump();
}

// Rebuilds the board from a scene dump: 0 is an empty cell, 1 the player's white, 2 the computer's
// black. Cells are placed by their No field, not by scene order, and No must lie in 0 to 63
// because it indexes the array unchecked.
std::array<int, 64> stonesOf(const json& objects) {
    std::array<int, 64> s{};
    for (const auto& o : objects)
        if (o["fields"].contains("Stone") && o["fields"].contains("No"))
            s[o["fields"]["No"].get<std::size_t>()] = o["fields"]["Stone"].get<int>();
    return s;
}

// How many stones a white stone on `cell` turns; the player takes the cell that turns most.
int captures(const std::array<int, 64>& s, int cell) {
    // Row and column steps are read in pairs: entries 0 to 3 are the straight directions, 4 to 7
    // the diagonals.
    static const int dr[8] = {-1, 1, 0, 0, -1, -1, 1, 1}, dc[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    if (s[static_cast<std::size_t>(cell)] != 0) return 0;
    int total = 0;
    for (int d = 0; d < 8; ++d) {
        // Row and column are stepped apart so that a run stops at the board's edge instead of
        // wrapping from column 7 into the next row. Cell 20, for example, starts from row 2,
        // column 4.
        int r = cell / 8 + dr[d], c = cell % 8 + dc[d], run = 0;
        while (r >= 0 && r < 8 && c >= 0 && c < 8 && s[static_cast<std::size_t>(r * 8 + c)] == 2) {
            ++run;
            r += dr[d];
            c += dc[d];
        }
        // A run counts only when a white stone closes it; one that ends at the edge or on an empty
        // cell turns nothing. From cell 20 going down, black on 28 and white on 36 give a run of
        // 1.
        if (run > 0 && r >= 0 && r < 8 && c >= 0 && c < 8 &&
            s[static_cast<std::size_t>(r * 8 + c)] == 1)
            total += run;
    }
    return total;
}

// Ignores the active flag, so a hidden object still counts as present. A false answer means the
// object is gone from the scene.
bool has(const json& objects, const std::string& name) {
    return std::any_of(objects.begin(), objects.end(),
                       [&](const json& o) { return o["name"] == name; });
}

struct Outcome {
    std::array<int, 64> stones{};
    int player = 0, computer = 0;
    std::vector<int> legalSeen; // every legal cell list the player was offered, flattened
    // Stays false when the step limit runs out first, so callers assert it before they trust the
    // other fields.
    bool ended = false;
};

// Plays from the first touch to the result screen. A greedy player takes the legal cell that
// turns most, a meek one the cell that turns least (ties: the lower cell).
Outcome playToResult(GameProcess& g, bool greedy = true) {
    Outcome out;
    // The bound keeps a stuck match from looping forever: if the player's turn never came, the
    // loop would give up after 4000 waits of 0.25, or 1000 simulated seconds.
    for (int step = 0; step < 4000; ++step) {
        // Between the player's turns only the cheap state is read.
        json state = g.state();
        // Once this state is set the match is over and no turn will come, so the loop waits and
        // goes on to look for the result screen below. A key absent from the state also reads as
        // null here.
        if (!state["ResultMng.GameScene"].is_null())
            g.advance(2.1);
        else if (state["GmMng.turn"] != true) {
            g.advance(0.25);
            continue;
        }
        json objects = g.scene();
        if (has(objects, "ResultScene")) {
            out.ended = true;
            break;
        }
        std::array<int, 64> s = stonesOf(objects);
        std::vector<int> legal;
        for (const auto& o : objects) {
            const std::string name = o["name"];
            // A cell counts as offered when its box is active and has its collider on.
            if (name.rfind("Box", 0) == 0 && o["collider"] == true && o["active"] == true)
                legal.push_back(o["fields"]["No"].get<int>());
        }
        // The turn flag can be set while no box is offered, and the result screen may not be up
        // yet. Both cases wait and poll again.
        if (legal.empty()) {
            g.advance(0.25);
            continue;
        }
        // Checks the game's offer against the separate rule in captures(), so a wrongly offered
        // cell fails the test even if it is never played.
        for (int c : legal)
            EXPECT_GT(captures(s, c), 0) << "cell " << c << " offered without a capture";
        // Both algorithms return the first of equal elements, so a tie goes to the cell listed
        // earliest in the scene.
        int best =
            greedy
                ? *std::max_element(legal.begin(), legal.end(),
                                    [&](int a, int b) { return captures(s, a) < captures(s, b); })
                : *std::min_element(legal.begin(), legal.end(),
                                    [&](int a, int b) { return captures(s, a) < captures(s, b); });
        json hit = g.tap("Box" + std::to_string(best));
        // The hit names what the touch reached, so this fails if something else lies over the
        // cell.
        EXPECT_EQ(hit["hit"], "Box" + std::to_string(best));
        g.advance(0.8);
    }
    // Read anew after the loop, so the board and the score are filled in even when the match did
    // not end.
    json objects = g.scene();
    out.stones = stonesOf(objects);
    json score = g.state()["GmMng.score"];
    out.player = score[0];
    out.computer = score[1];
    return out;
}

// Writes the board in the store's format: 64 digits with 63 commas between them, 127 characters,
// so cell i stands at index 2 * i. Black and empty cells both become 0.
std::string rowText(const std::array<int, 64>& stones) {
    std::string t;
    for (std::size_t i = 0; i < 64; ++i)
        t += std::string(stones[i] == 1 ? "1" : "0") + (i < 63 ? "," : "");
    return t;
}

} // namespace

TEST(MatchPlay, WholeMatchesMergeBySaveModeAndMarkThePlayersCells) {
    // Both must be true at the end. Otherwise a change in play could leave the win or the no-win
    // expectations unexercised without any failure.
    bool sawWin = false, sawNoWin = false;
    struct Case {
        int seed, level;
        bool greedy;
    };
    // A greedy player beats level 0; a meek one loses to the priority tables.
    for (auto [seed, level, greedy] :
         std::vector<Case>{{1, 0, true}, {2, 2, false}, {5, 1, false}}) {
        // The same seed and level are played under both save modes, each in a fresh folder, so no
        // progress carries over from one match to the next.
        for (int saveMode : {1, 0}) {
            std::string dir = e2e::makeTempDir();
            seedStore(dir, {{"setSaveMode", saveMode}, {"setStageLv", level}});
            GameProcess g({"--stage-select", "--seed", std::to_string(seed), "--data-dir", dir});
            g.advance(0.1);
            ASSERT_EQ(g.tap("Stage3")["hit"], "Stage3");
            g.advance(0.05);
            Outcome o = playToResult(g, greedy);
            ASSERT_TRUE(o.ended) << "seed " << seed;
            // The stones are counted from the scene's cells and compared with the score the game
            // keeps, two separate sources.
            int white = static_cast<int>(std::count(o.stones.begin(), o.stones.end(), 1));
            int black = static_cast<int>(std::count(o.stones.begin(), o.stones.end(), 2));
            EXPECT_EQ(o.player, white);
            EXPECT_EQ(o.computer, black);
            // The end marks are the player's cells, whoever won.
            json marks = g.state()["GmMng.recOpenBox"];
            // Stops here on a wrong size, since the loop below indexes all 64 marks.
            ASSERT_EQ(marks.size(), 64u);
            for (std::size_t i = 0; i < 64; ++i)
                EXPECT_EQ(marks[i], o.stones[i] == 1 ? 1 : 0) << i;

            // A draw is not a win: at 32 to 32 with save mode 1 the match must leave no record.
            bool won = o.player > o.computer;
            (won ? sawWin : sawNoWin) = true;
            json store = g.store();
            auto lines = g.log();
            bool logged = std::any_of(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("no: ", 0) == 0; });
            // Save mode 0 records whatever the result; save mode 1 records only a win.
            if (won || saveMode == 0) {
                EXPECT_EQ(store["ints"]["recOpenCnt3"], white);
                EXPECT_EQ(store["texts"]["recOpenPoint3"], rowText(o.stones));
                EXPECT_TRUE(
                    g.hasLogLine("no: 3 cnt: " + std::to_string(white) + "  " + rowText(o.stones)));
            } else {
                // An unrecorded stage still has its entries: a count of 0 and a text of 64 zeros,
                // which is what rowText gives for an empty board.
                EXPECT_EQ(store["ints"]["recOpenCnt3"], 0);
                EXPECT_EQ(store["texts"]["recOpenPoint3"], rowText({}));
                EXPECT_FALSE(logged);
            }
            // The result screen covers the match; stage select is hidden beneath.
            EXPECT_EQ(g.object("SelectScene")["active"], false);
            EXPECT_EQ(g.object("MatchScene")["active"], true);
            // The game is stopped before its data folder is removed.
            g.quit();
            std::filesystem::remove_all(dir);
        }
    }
    EXPECT_TRUE(sawWin);
    EXPECT_TRUE(sawNoWin);
}

TEST(MatchPlay, ResultShareMenuAndASecondRunThatLoadsTheProgress) {
    std::string dir = e2e::makeTempDir();
    // Save mode 0 makes the match leave progress whoever wins, which the second run needs to have
    // something to load.
    seedStore(dir, {{"setSaveMode", 0}});
    std::string savedText;
    int savedCount = -1;
    // A maker's server, for the app-list link's address (refused at once: no lookup leaves
    // this machine).
    const std::string config = dir + "/maker.json";
    std::ofstream(config) << R"({"infoServerUrl":"https://127.0.0.1:9"})";
    {
        GameProcess g({"--stage-select", "--seed", "7", "--data-dir", dir, "--platform", "android",
                       "--config", config});
        g.advance(0.1);
        g.tap("Stage3");
        g.advance(0.05);
        Outcome o = playToResult(g);
        ASSERT_TRUE(o.ended);
        // The screenshot of the end was written where sharing reads it.
        EXPECT_TRUE(std::filesystem::exists(dir + "/screenshotR.png"));
        json result = g.object("ResultScene");
        ASSERT_FALSE(result.is_null());
        EXPECT_EQ(result["fields"]["playing"], true); // the result sound
        json bgm = g.object("DataMng");
        EXPECT_EQ(bgm["fields"]["volume"], 0.0); // faded out at the end

        g.tap("ShareBtn");
        g.advance(0.6);
        auto shares = g.callsOf("share");
        ASSERT_FALSE(shares.empty());
        const json& share = shares.front();
        // The count of missing cells is built from the stored progress, not from the score. With
        // 40 cells stored the text says 24 are left; at 64 it says the stage is complete.
        int c = g.store()["ints"]["recOpenCnt3"];
        std::string phrase = o.player > o.computer   ? "勝ったよ！"
                             : o.player < o.computer ? "負けちゃった…"
                                                     : "引き分け。";
        std::string complete = c == 64 ? "ステージコンプリート"
                                       : "コンプリートまであと" + std::to_string(64 - c) + "枚";
        // Stages count from 0 inside the game and from 1 in the text, so the tile Stage3 is shared
        // as stage 4.
        EXPECT_EQ(share["text"], "ミニブランブルのリバーシで遊んだよ！【ステージ4】白" +
                                     std::to_string(o.player) + " 黒" + std::to_string(o.computer) +
                                     "で" + phrase + complete +
                                     "！ #もりのブランブル #Bramble #BrambleMiniDuel");
        EXPECT_EQ(share["image"], dir + "/screenshotR.png");
        EXPECT_EQ(share["url"], "https://bramble.example.invalid/minireversi");

        g.tap("VelmoBtn");
        // The share is already in the list of calls, so the link is looked for at its end.
        json calls = g.calls();
        EXPECT_EQ(calls.back()["type"], "openURL");
        EXPECT_EQ(calls.back()["url"],
                  "https://127.0.0.1:9/applist/bramble.php?Name=bramble_mini_duel");

        // Back to stage select: the tile of stage 3 shows the new cells at once.
        g.tap("MenuBtn");
        g.advance(0.05);
        json objects = g.scene();
        EXPECT_FALSE(has(objects, "MatchScene"));
        EXPECT_FALSE(has(objects, "ResultScene"));
        EXPECT_EQ(g.object("SelectScene")["active"], true);
        for (const auto& obj : objects) {
            const std::string path = obj["path"];
            std::string prefix = "SelectScene/Page0/Stage3/Covers/Cover";
            if (path.rfind(prefix, 0) != 0) continue;
            std::size_t i = std::stoul(path.substr(prefix.size()));
            // A cover is drawn over each cell that is not the player's. The store began without
            // progress, so this match alone decides which covers are off.
            EXPECT_EQ(obj["renderer"], o.stones[i] != 1) << path;
        }
        // The music comes back at full volume when the result screen goes.
        bgm = g.object("DataMng");
        EXPECT_EQ(bgm["fields"]["volume"], 1.0);
        EXPECT_EQ(bgm["fields"]["playing"], true);
        json store = g.store();
        savedText = store["texts"]["recOpenPoint3"];
        savedCount = store["ints"]["recOpenCnt3"];
        g.quit();
    }
    {
        // Starts on the same folder with no seed, since no match is played: whatever shows here
        // was loaded from disk.
        GameProcess g({"--stage-select", "--data-dir", dir});
        g.advance(0.1);
        json store = g.store();
        EXPECT_EQ(store["texts"]["recOpenPoint3"], savedText);
        EXPECT_EQ(store["ints"]["recOpenCnt3"], savedCount);
        json open = g.state()["DataMng.openPoint"][3];
        // Digits and commas alternate in the saved text, so cell 5 is read at index 10.
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(open[i], savedText[i * 2] == '1' ? 1 : 0);
        // The units digit of the count picks the sprite: a count of 37 shows sml_7.
        json units = g.objectPath("SelectScene/Page0/Stage3/DigsObj/Dig0");
        EXPECT_EQ(units["sprite"], "sml_" + std::to_string(savedCount % 10));
        g.quit();
    }
    std::filesystem::remove_all(dir);
}

TEST(MatchPlay, MenuPanelTakesTouchesAndYesLeavesWithoutRecording) {
    GameProcess g({"--stage-select", "--seed", "3"});
    g.advance(0.1);
    g.tap("Stage0");
    g.advance(0.05);
    // Taken after the stage was opened, so the later comparison covers only what playing and
    // leaving do to the store.
    json before = g.store();
    EXPECT_EQ(g.tap("MenuBtn")["hit"], "MenuBtn");
    g.advance(0.05);
    EXPECT_EQ(g.object("MenuPanel")["active"], true);
    // With the panel open a touch on a legal cell lands on the panel.
    json hit = g.tap("Box20");
    EXPECT_EQ(hit["hit"], "MenuPanel");
    // Time passes before the cell is checked, so a move that slipped through the panel would have
    // had a chance to show.
    g.advance(1.0);
    EXPECT_EQ(g.object("Box20")["fields"]["Stone"], 0);
    EXPECT_EQ(g.tap("No")["hit"], "No");
    g.advance(0.05);
    EXPECT_EQ(g.object("MenuPanel")["active"], false);
    // The same touch now reaches the cell, which shows that it was the open panel that held it
    // back before.
    EXPECT_EQ(g.tap("Box20")["hit"], "Box20");
    g.advance(0.1);
    g.tap("MenuBtn");
    EXPECT_EQ(g.tap("Yes")["hit"], "Yes");
    g.advance(0.05);
    json objects = g.scene();
    EXPECT_FALSE(has(objects, "MatchScene"));
    EXPECT_EQ(g.object("SelectScene")["active"], true);
    // The literal is a float on purpose: widened to double it is slightly more than 0.6, and the
    // comparison is exact.
    EXPECT_EQ(g.object("DataMng")["fields"]["volume"], 0.6f);
    EXPECT_EQ(g.store(), before);
    // A finished match leaves 64 marks here; one left early leaves none.
    EXPECT_TRUE(g.state()["GmMng.recOpenBox"].empty());
    // Nothing of the left match runs on: no result appears later.
    g.advance(5);
    EXPECT_FALSE(has(g.scene(), "ResultScene"));
}

TEST(MatchPlay, IosKeepsTheScreenshotInTheCacheFolder) {
    std::string root = e2e::makeTempDir();
    // The data folder sits one level down, so the cache folder expected below is its neighbour
    // under the same root. Only Documents is created here.
    std::string dir = root + "/Documents";
    std::filesystem::create_directories(dir);
    seedStore(dir, {{"setStageLv", 0}});
    GameProcess g({"--stage-select", "--seed", "2", "--data-dir", dir, "--platform", "ios"});
    g.advance(0.1);
    g.tap("Stage1");
    g.advance(0.05);
    ASSERT_TRUE(playToResult(g).ended);
    EXPECT_TRUE(std::filesystem::exists(root + "/Library/Caches/screenshotR.png"));
    g.tap("ShareBtn");
    g.advance(0.6);
    auto shares = g.callsOf("share");
    ASSERT_FALSE(shares.empty());
    const json& share = shares.front();
    // Both sides are normalised, so a path that goes through ".." still compares equal.
    EXPECT_EQ(std::filesystem::weakly_canonical(std::string(share["image"])),
              std::filesystem::weakly_canonical(root + "/Library/Caches/screenshotR.png"));
    std::size_t before = g.calls().size();
    g.tap("VelmoBtn");
    EXPECT_EQ(g.calls().size(), before); // nothing opens on iOS
    // Unlike MenuBtn, which returns to stage select, this button must leave none of the three
    // scenes behind.
    g.tap("TopBtn");
    g.advance(0.05);
    json objects = g.scene();
    EXPECT_FALSE(has(objects, "SelectScene"));
    EXPECT_FALSE(has(objects, "MatchScene"));
    EXPECT_FALSE(has(objects, "ResultScene"));
    g.quit();
    std::filesystem::remove_all(root);
}
