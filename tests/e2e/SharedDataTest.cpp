// Two game processes on one data folder, playing different stages at the same time: every
// cell either of them won is in the store at the end, and each one's stage select shows the
// cells the other won. Each save reads the stored progress again and merges it.
#include "e2e/GameProcess.h"
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>

using e2e::GameProcess;
using nlohmann::json;

namespace {

using Grid = std::array<std::array<int, 64>, 16>;

// One step of a match; true once its result screen is up (its merge has run by then).
bool step(GameProcess& g) {
    json state = g.state();
    if (!state["ResultMng.GameScene"].is_null()) {
        g.advance(2.1);
        return g.object("ResultScene").is_object();
    }
    if (state["GmMng.turn"] != true) {
        g.advance(0.25);
        return false;
    }
    std::string cell = g.firstOfferedCell();
    if (cell.empty()) {
        g.advance(0.25);
        return false;
    }
    g.tap(cell);
    g.advance(0.8);
    return false;
}

Grid gridOf(const json& rows) {
    Grid g{};
    for (std::size_t n = 0; n < 16; ++n)
        for (std::size_t i = 0; i < 64; ++i)
            g[n][i] = rows[n][i].get<int>();
    return g;
}

Grid storedGrid(const std::string& file) {
    std::ifstream in(file);
    json doc = json::parse(in);
    Grid g{};
    for (std::size_t n = 0; n < 16; ++n) {
        std::string text = doc["texts"].value("recOpenPoint" + std::to_string(n), std::string());
        for (std::size_t i = 0; i < 64 && 2 * i < text.size(); ++i)
            g[n][i] = text[2 * i] == '1' ? 1 : 0;
    }
    return g;
}

// Whether the stage tile's cover over cell i is off (the picture shows) for every open cell.
bool tileShows(GameProcess& g, int stage, const std::array<int, 64>& cells) {
    const std::string prefix = "SelectScene/Page0/Stage" + std::to_string(stage) + "/Covers/Cover";
    for (const auto& obj : g.scene()) {
        const std::string path = obj["path"];
        if (path.rfind(prefix, 0) != 0) continue;
        std::size_t i = std::stoul(path.substr(prefix.size()));
        if (cells[i] == 1 && obj["renderer"] == true) return false;
    }
    return true;
}

// Closes the notice that the progress cannot be saved, if it is up; true if it was.
bool closeSaveNotice(GameProcess& g) {
    json alert = g.object("SaveAlert");
    if (!alert.is_object() || alert["active"] != true) return false;
    g.tap("SaveClose");
    g.advance(0.5);
    return true;
}

} // namespace

TEST(SharedData, TwoProcessesPlayingAtOnceLoseNoCell) {
    const std::string dir = e2e::makeTempDir();
    // Every finished match is merged, whoever wins, so each match adds cells.
    std::ofstream(dir + "/store.json") << json{
        {"ints", {{"setSaveMode", 0}, {"setStageLv", 0}}},
        {"texts", json::object()}}.dump();
    GameProcess a({"--stage-select", "--seed", "1", "--data-dir", dir});
    GameProcess b({"--stage-select", "--seed", "2", "--data-dir", dir});
    a.advance(0.1);
    b.advance(0.1);
    // Both start at once and save their first defaults together: neither may fail.
    int notices = 0;
    auto noNotice = [&] {
        notices += closeSaveNotice(a) ? 1 : 0;
        notices += closeSaveNotice(b) ? 1 : 0;
    };
    noNotice();
    // Round by round each plays its own stage, move by move in turn with the other.
    const int stages[2][2] = {{0, 2}, {1, 3}};
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(a.tap("Stage" + std::to_string(stages[0][round]))["hit"],
                  "Stage" + std::to_string(stages[0][round]));
        ASSERT_EQ(b.tap("Stage" + std::to_string(stages[1][round]))["hit"],
                  "Stage" + std::to_string(stages[1][round]));
        a.advance(0.05);
        b.advance(0.05);
        bool aDone = false, bDone = false;
        for (int i = 0; i < 4000 && !(aDone && bDone); ++i) {
            if (!aDone) aDone = step(a);
            if (!bDone) bDone = step(b);
        }
        ASSERT_TRUE(aDone && bDone) << "round " << round;
        noNotice();
        a.tap("MenuBtn");
        b.tap("MenuBtn");
        a.advance(0.05);
        b.advance(0.05);
    }
    // b saves once more, after a's last save (a match that leaves b no stone of its own adds
    // nothing, and then b would not have saved after a): a setting chosen on its way back to
    // stage select. That save takes in a's cells, and stage select shows them.
    ASSERT_EQ(b.send({{"cmd", "tap"}, {"path", "SelectScene/BackBtn"}})["hit"], "BackBtn");
    b.advance(0.5);
    ASSERT_EQ(b.tap("SettingBtn")["hit"], "SettingBtn");
    b.advance(0.1);
    ASSERT_EQ(b.tap("LvBtn1")["hit"], "LvBtn1");
    b.advance(0.1);
    ASSERT_EQ(b.send({{"cmd", "tap"}, {"path", "SettingScene/BackBtn"}})["hit"], "BackBtn");
    b.advance(0.1);
    ASSERT_EQ(b.tap("StartBtn")["hit"], "StartBtn");
    b.advance(0.5);
    // Each one's progress as it holds it, and what both won together.
    Grid ga = gridOf(a.state()["DataMng.openPoint"]);
    Grid gb = gridOf(b.state()["DataMng.openPoint"]);
    for (int stage : {stages[0][0], stages[0][1]}) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(gb[static_cast<std::size_t>(stage)], ga[static_cast<std::size_t>(stage)]);
        EXPECT_TRUE(tileShows(b, stage, ga[static_cast<std::size_t>(stage)]));
    }
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
    Grid stored = storedGrid(dir + "/store.json");
    int won = 0, lost = 0;
    for (std::size_t n = 0; n < 16; ++n)
        for (std::size_t i = 0; i < 64; ++i) {
            const bool open = ga[n][i] == 1 || gb[n][i] == 1;
            won += open ? 1 : 0;
            lost += open && stored[n][i] == 0 ? 1 : 0;
        }
    std::cout << "won cells lost with two processes: " << lost << " of " << won << "\n";
    EXPECT_GT(won, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(notices, 0) << "a save failed while the other process saved";
    std::ifstream in(dir + "/store.json");
    json doc = json::parse(in);
    for (int n = 0; n < 4; ++n) {
        int tally = 0;
        for (int v : stored[static_cast<std::size_t>(n)])
            tally += v;
        EXPECT_EQ(doc["ints"]["recOpenCnt" + std::to_string(n)], tally) << n;
    }
    std::filesystem::remove_all(dir);
}
