// Keyboard play through the automation protocol: a whole match by keys alone, the focus that
// starts every turn of the player on a legal cell, keys that press only what a touch could,
// Escape on the screens' own back controls, and the mouse that hides the ring.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <algorithm>
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;

namespace {

json focusedIn(const json& objects) {
    json found = nullptr;
    for (const auto& o : objects)
        if (o.value("focused", false)) {
            EXPECT_TRUE(found.is_null()) << "two focused objects";
            found = o;
        }
    return found;
}

std::string focusedName(GameProcess& g) {
    json f = focusedIn(g.scene());
    return f.is_null() ? "" : f["name"].get<std::string>();
}

void press(GameProcess& g, const std::string& key) {
    ASSERT_EQ(g.send({{"cmd", "key"}, {"key", key}})["ok"], true) << key;
    g.advance(0.02);
}

int cellOf(const std::string& name) {
    return name.rfind("Box", 0) == 0 ? std::stoi(name.substr(3)) : -1;
}

bool has(const json& objects, const std::string& name) {
    for (const auto& o : objects)
        if (o["name"] == name && o["active"] == true) return true;
    return false;
}

std::vector<int> legalCells(const json& objects) {
    std::vector<int> legal;
    for (const auto& o : objects)
        if (cellOf(o["name"]) >= 0 && o["collider"] == true && o["active"] == true)
            legal.push_back(cellOf(o["name"]));
    return legal;
}

int stoneAt(const json& objects, int cell) {
    for (const auto& o : objects)
        if (o["name"] == "Box" + std::to_string(cell)) return o["fields"]["Stone"];
    return -1;
}

// Moves the focus over the board from its cell to `target` with the arrow keys; with
// `everyStep`, checks that each key lands on the next cell (scene dumps are the slow part of
// a test, so the other walks only check where they end).
void walkTo(GameProcess& g, int target, bool everyStep) {
    int at = cellOf(focusedName(g));
    ASSERT_GE(at, 0);
    while (at != target) {
        int next = at;
        std::string key;
        if (at / 8 < target / 8) {
            key = "down", next = at + 8;
        } else if (at / 8 > target / 8) {
            key = "up", next = at - 8;
        } else if (at % 8 < target % 8) {
            key = "right", next = at + 1;
        } else {
            key = "left", next = at - 1;
        }
        press(g, key);
        if (everyStep) {
            ASSERT_EQ(focusedName(g), "Box" + std::to_string(next)) << key << " from Box" << at;
        }
        at = next;
    }
    EXPECT_EQ(focusedName(g), "Box" + std::to_string(target));
}

} // namespace

TEST(Keyboard, AWholeMatchFromStageSelectToTheResultByKeysAlone) {
    GameProcess g({"--stage-select", "--seed", "4"});
    g.advance(0.1);
    EXPECT_EQ(focusedName(g), "") << "no ring before the first key";
    // The first key only shows the ring, on the first stop in reading order.
    press(g, "tab");
    EXPECT_EQ(focusedName(g), "Stage0");
    press(g, "right");
    EXPECT_EQ(focusedName(g), "Stage1");
    // A phone's page holds its tiles in two columns of four rows.
    press(g, "down");
    EXPECT_EQ(focusedName(g), "Stage3");
    press(g, "shift+tab");
    EXPECT_EQ(focusedName(g), "Stage2");
    press(g, "up");
    press(g, "left"); // nothing further left: the focus stays
    EXPECT_EQ(focusedName(g), "Stage0");
    press(g, "space");
    g.advance(0.1);
    ASSERT_TRUE(has(g.scene(), "MatchScene"));

    int turns = 0;
    std::vector<int> placed;
    bool triedBlocked = false, triedMenu = false;
    for (int step = 0; step < 2000; ++step) {
        // Between the player's turns only the cheap state is read.
        json state = g.state();
        if (!state["ResultMng.GameScene"].is_null()) break;
        if (state["GmMng.turn"] != true) {
            g.advance(0.25);
            continue;
        }
        json objects = g.scene();
        std::vector<int> legal = legalCells(objects);
        if (legal.empty()) {
            g.advance(0.25);
            continue;
        }
        // Every turn of the player starts with the focus on a legal cell.
        json f = focusedIn(objects);
        ASSERT_FALSE(f.is_null()) << "turn " << turns;
        EXPECT_EQ(f["collider"], true) << f["name"] << " on turn " << turns;
        EXPECT_NE(std::find(legal.begin(), legal.end(), cellOf(f["name"])), legal.end());

        if (!triedBlocked) {
            // An empty cell that is no legal move: the key goes where a touch would (to the
            // board's background), and nothing is placed.
            triedBlocked = true;
            int blocked = -1;
            for (int c = 0; c < 64 && blocked < 0; ++c)
                if (stoneAt(objects, c) == 0 &&
                    std::find(legal.begin(), legal.end(), c) == legal.end())
                    blocked = c;
            walkTo(g, blocked, true);
            press(g, "enter");
            g.advance(0.8);
            EXPECT_EQ(stoneAt(g.scene(), blocked), 0);
            EXPECT_EQ(g.state()["GmMng.turn"], true);
            EXPECT_EQ(focusedName(g), "Box" + std::to_string(blocked)) << "the ring stays";
        }
        if (!triedMenu && turns == 2) {
            // Escape opens the in-match menu with the focus on "No"; the board beneath is out
            // of reach; Escape again stays in the match.
            triedMenu = true;
            press(g, "escape");
            g.advance(0.05);
            EXPECT_EQ(focusedName(g), "No");
            for (const char* k : {"up", "down", "tab", "tab", "tab"}) {
                press(g, k);
                std::string n = focusedName(g);
                EXPECT_TRUE(n == "Yes" || n == "No") << n;
            }
            press(g, "escape");
            g.advance(0.05);
            EXPECT_FALSE(has(g.scene(), "MenuPanel"));
            EXPECT_TRUE(has(g.scene(), "MatchScene"));
            std::string back = focusedName(g);
            EXPECT_NE(std::find(legal.begin(), legal.end(), cellOf(back)), legal.end()) << back;
        }
        int target = legal.back();
        walkTo(g, target, turns == 0);
        const int before = g.state()["GmMng.score"][0];
        press(g, turns % 2 ? "space" : "enter");
        g.advance(0.8);
        // The key placed a stone that turned at least one: the player's count is recounted
        // by the turn check 0.75 s after the placement.
        EXPECT_GE(g.state()["GmMng.score"][0].get<int>(), before + 2) << "turn " << turns;
        placed.push_back(target);
        ++turns;
    }
    // Every cell a key placed on holds a stone.
    json end = g.scene();
    for (int c : placed)
        EXPECT_NE(stoneAt(end, c), 0) << "Box" << c;
    EXPECT_TRUE(triedMenu);
    EXPECT_GT(turns, 5);
    g.advance(2.5);
    json objects = g.scene();
    ASSERT_TRUE(has(objects, "ResultScene"));
    // The focus came along to the result screen's buttons, and Escape there goes back to
    // stage select.
    std::string onResult = focusedName(g);
    EXPECT_TRUE(onResult == "ShareBtn" || onResult == "MenuBtn" || onResult == "TopBtn" ||
                onResult == "VelmoBtn")
        << onResult;
    press(g, "escape");
    g.advance(1.0);
    objects = g.scene();
    EXPECT_FALSE(has(objects, "ResultScene"));
    EXPECT_TRUE(has(objects, "SelectScene"));
    EXPECT_EQ(focusedName(g).rfind("Stage", 0), 0u) << focusedName(g);
}

TEST(Keyboard, TheMouseHidesTheRingAndTheNextKeyOnlyShowsIt) {
    GameProcess g({"--stage-select"});
    g.advance(0.1);
    press(g, "tab");
    press(g, "tab");
    EXPECT_EQ(focusedName(g), "Stage1");
    EXPECT_EQ(g.tap("NextBtn")["hit"], "NextBtn");
    g.advance(0.1);
    EXPECT_EQ(focusedName(g), "") << "a touch hides the ring";
    press(g, "enter"); // shows the ring, presses nothing
    g.advance(0.1);
    EXPECT_FALSE(has(g.scene(), "MatchScene"));
    EXPECT_NE(focusedName(g), "");
    // Back on stage select's own back control, Escape leaves for the start menu.
    press(g, "escape");
    g.advance(0.5);
    EXPECT_FALSE(has(g.scene(), "SelectScene"));
}

TEST(Keyboard, EscapeIsTheBackKeyOnAndroidAndTheBackControlElsewhere) {
    for (const char* platform : {"android", "ios", "other"}) {
        SCOPED_TRACE(platform);
        GameProcess g({"--stage-select", "--platform", platform});
        g.advance(0.1);
        g.send({{"cmd", "key"}, {"key", "escape"}});
        json a = g.send({{"cmd", "advance"}, {"seconds", 0.5}});
        if (std::string(platform) == "android") {
            if (a["ok"] == true) a = g.send({{"cmd", "state"}});
            EXPECT_EQ(a["ok"], false) << "the back key quits";
        } else {
            EXPECT_FALSE(has(g.scene(), "SelectScene"));
            EXPECT_TRUE(has(g.scene(), "StartScene"));
        }
    }
}

TEST(Keyboard, KeyCommandNamesItsKeys) {
    GameProcess g;
    for (const char* k : {"up", "down", "left", "right", "tab", "shift+tab", "enter", "space"})
        EXPECT_EQ(g.send({{"cmd", "key"}, {"key", k}})["ok"], true) << k;
    json bad = g.send({{"cmd", "key"}, {"key", "f13"}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_NE(bad["error"].get<std::string>().find("shift+tab"), std::string::npos);
}

#ifdef REVERSI_INFO_SERVER
// The title by keys on screens of other shapes. Scaled to them, the full-screen blocker's
// edges land a fraction inside the screen's; it must still count as a blocker, not as a
// button the Tab order starts on (it did, and Tab began on the privacy button).
TEST(Keyboard, FromTheTitleToTheStartMenuByKeysOnScreensOfEveryShape) {
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    for (const char* screen : {"640x1136", "540x960", "406x720", "1080x1920", "750x1334"}) {
        SCOPED_TRACE(screen);
        GameProcess g({"--config", server.config(), "--screen", screen});
        ASSERT_TRUE(e2e::waitFor(g, [&] { return g.state().value("CmnMng.InstWaitCnt", 0) == 2; }));
        g.advance(0.1);
        std::vector<std::string> order;
        for (int i = 0; i < 4; ++i) {
            press(g, "tab");
            order.push_back(focusedName(g));
        }
        EXPECT_EQ(order, (std::vector<std::string>{"StartButton", "PrivacyButton", "ContactButton",
                                                   "StartButton"}));
        press(g, "enter");
        g.advance(3.0);
        EXPECT_TRUE(has(g.scene(), "StartScene")) << "Enter on the start button opens the menu";
    }
}
#endif
