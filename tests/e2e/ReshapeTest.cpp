// A screen on show takes a new screen shape in place: every object lies where a run started
// at that shape puts it, and the state (board, turn, progress) stays as it was. The shapes
// are a phone's: the portrait frame a sideways viewport shows between bands, the same phone
// held upright, and the widest frame a nearly square browser window gets.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

using e2e::GameProcess;
using nlohmann::json;

namespace {

constexpr int kSideW = 659, kSideH = 1170; // 844 x 390 at 3 device pixels per point
constexpr int kUpW = 1170, kUpH = 2532;    // 390 x 844 at 3
constexpr int kWideW = 780, kWideH = 1170; // the widest frame a desktop window gets

std::string label(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The on-screen rectangle of every active object, keyed by its path and its place among
// siblings of the same name.
std::map<std::string, std::vector<double>> rects(const json& objects) {
    std::map<std::string, std::vector<double>> out;
    std::map<std::string, int> seen;
    for (const json& o : objects) {
        if (o["active"] != true || !o.contains("rect") || !o["rect"].is_array()) continue;
        const std::string path = o["path"];
        const std::string key = path + "#" + std::to_string(seen[path]++);
        out[key] = o["rect"].get<std::vector<double>>();
    }
    return out;
}

void expectSameLayout(const json& got, const json& want, const std::string& what) {
    SCOPED_TRACE(what);
    auto g = rects(got), w = rects(want);
    for (const auto& [key, r] : w) {
        auto it = g.find(key);
        if (it == g.end()) {
            ADD_FAILURE() << key << " is missing";
            continue;
        }
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(it->second[i], r[i], 0.5) << key << " coordinate " << i;
    }
    for (const auto& [key, r] : g)
        EXPECT_TRUE(w.count(key)) << key << " is not shown by a fresh start";
}

// What must not change: the stones, whose turn it is, the scores and the store.
json stateOf(GameProcess& g) {
    json st = g.state();
    json stones = json::array();
    for (const json& o : g.scene())
        if (o["fields"].is_object() && o["fields"].contains("Stone") && o["fields"].contains("No"))
            stones.push_back({o["fields"]["No"], o["fields"]["Stone"]});
    return {{"turn", st.value("GmMng.turn", json())},
            {"score", st.value("GmMng.score", json())},
            {"stones", stones},
            {"store", g.store()}};
}

void tapPath(GameProcess& g, const std::string& path) {
    EXPECT_EQ(g.send({{"cmd", "tap"}, {"path", path}})["ok"], true) << path;
    g.advance(0.05);
}

// Plays the first legal cell whenever it is the player's turn, up to the result screen.
void playToResult(GameProcess& g) {
    for (int step = 0; step < 4000; ++step) {
        json st = g.state();
        if (!st["ResultMng.GameScene"].is_null()) {
            g.advance(2.5);
            return;
        }
        if (st["GmMng.turn"] != true) {
            g.advance(0.25);
            continue;
        }
        const std::string cell = g.firstOfferedCell();
        if (!cell.empty()) g.tap(cell);
        g.advance(cell.empty() ? 0.25 : 0.8);
    }
    ADD_FAILURE() << "the match did not end";
}

struct Case {
    const char* name;
    std::function<void(GameProcess&)> reach; // from stage select
    std::vector<std::string> flags = {};     // beside the shape's
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"StageSelect", [](GameProcess& g) { g.advance(0.05); }},
    {"StageSelectSecondPage", [](GameProcess& g) { tapPath(g, "SelectScene/NextBtn"); }},
    {"StartMenu", [](GameProcess& g) { tapPath(g, "SelectScene/BackBtn"); }},
    {"Settings",
     [](GameProcess& g) {
         tapPath(g, "SelectScene/BackBtn");
         g.tap("SettingBtn");
         g.advance(0.05);
     }},
    {"Howto",
     [](GameProcess& g) {
         tapPath(g, "SelectScene/BackBtn");
         g.tap("HowtoBtn");
         g.advance(0.05);
         tapPath(g, "HowtoScene/NextBtn");
     }},
    {"MatchMidGame",
     [](GameProcess& g) {
         g.tap("Stage0");
         g.advance(0.5);
         g.tap("Box20");
         // A moment after the move: the stones are still turning.
         g.advance(0.1);
     }},
    {"MatchMenu",
     [](GameProcess& g) {
         g.tap("Stage0");
         g.advance(0.5);
         tapPath(g, "MatchScene/MenuBtn");
     }},
    {"Result",
     [](GameProcess& g) {
         g.tap("Stage0");
         g.advance(0.5);
         playToResult(g);
     }},
    // The last stage's picture, whole, over the second page of stage select.
    {"Completion",
     [](GameProcess& g) {
         tapPath(g, "SelectScene/NextBtn");
         EXPECT_EQ(g.tap("CompBtn15")["hit"], "CompBtn15");
         g.advance(1.5);
     },
     {"--dev-open", "15:64"}},
};

class Reshape : public ::testing::TestWithParam<Case> {};

std::vector<std::string> flagsAt(int w, int h, const Case& c) {
    std::vector<std::string> flags = {"--stage-select", "--seed",   "4",        "--platform",
                                      "android",        "--screen", label(w, h)};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    return flags;
}

TEST_P(Reshape, ScreenTakesTheNewShapeInPlaceAndBack) {
    GameProcess side(flagsAt(kSideW, kSideH, GetParam()));
    side.advance(0.1);
    GetParam().reach(side);
    const json sideScene = side.scene();
    const json before = stateOf(side);

    for (auto [w, h] : {std::pair{kUpW, kUpH}, std::pair{kWideW, kWideH}}) {
        SCOPED_TRACE(label(w, h));
        GameProcess fresh(flagsAt(w, h, GetParam()));
        fresh.advance(0.1);
        GetParam().reach(fresh);
        json r = side.send({{"cmd", "reshape"}, {"width", w}, {"height", h}});
        ASSERT_EQ(r["ok"], true) << r.dump();
        expectSameLayout(side.scene(), fresh.scene(), "reshaped");
        EXPECT_EQ(side.state()["UiMng.addTop"], fresh.state()["UiMng.addTop"]);
        EXPECT_EQ(stateOf(side), before);
    }

    json r = side.send({{"cmd", "reshape"}, {"width", kSideW}, {"height", kSideH}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    expectSameLayout(side.scene(), sideScene, "turned back");
    EXPECT_EQ(stateOf(side), before);

    // The screen goes on running at its shape.
    side.advance(0.5);
    EXPECT_EQ(side.send({{"cmd", "state"}})["ok"], true);
}

INSTANTIATE_TEST_SUITE_P(Screens, Reshape, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReshapeCommand, BadSizesAreRefusedAndChangeNothing) {
    GameProcess g(flagsAt(kSideW, kSideH, Case{}));
    g.advance(0.1);
    const json scene = g.scene();
    for (const json& cmd : {json{{"cmd", "reshape"}, {"width", 0}, {"height", 100}},
                            json{{"cmd", "reshape"}, {"width", 100}},
                            json{{"cmd", "reshape"}, {"width", 99999}, {"height", 100}},
                            json{{"cmd", "reshape"}, {"width", 10.5}, {"height", 100}},
                            json{{"cmd", "reshape"}, {"width", "640"}, {"height", "1136"}}}) {
        json r = g.send(cmd);
        EXPECT_EQ(r["ok"], false) << cmd.dump();
        EXPECT_TRUE(r["error"].is_string()) << cmd.dump();
    }
    expectSameLayout(g.scene(), scene, "after refused sizes");
}

} // namespace

// The title, once its start-up checks are answered, takes each shape in place too: the
// picture rests on the bottom edge with its sky above on a tall screen, and is centred
// without one on a short screen.
TEST(ReshapeTitle, TheTitleTakesTheNewShapeInPlaceAndBack) {
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    auto titleAt = [&](int w, int h) {
        auto g = std::make_unique<GameProcess>(
            std::vector<std::string>{"--seed", "4", "--platform", "android", "--screen",
                                     label(w, h), "--config", server.config()});
        EXPECT_TRUE(
            e2e::waitFor(*g, [&] { return g->state().value("CmnMng.InstWaitCnt", 0) == 2; }));
        g->advance(0.1);
        return g;
    };
    auto side = titleAt(kSideW, kSideH);
    const json sideScene = side->scene();
    for (auto [w, h, tall] : {std::tuple{kUpW, kUpH, true}, std::tuple{kWideW, kWideH, false}}) {
        SCOPED_TRACE(label(w, h));
        auto fresh = titleAt(w, h);
        json r = side->send({{"cmd", "reshape"}, {"width", w}, {"height", h}});
        ASSERT_EQ(r["ok"], true) << r.dump();
        expectSameLayout(side->scene(), fresh->scene(), "reshaped");
        EXPECT_EQ(side->object("TitleSky")["active"], tall);
        EXPECT_EQ(side->object("StartButton")["active"], true);
    }
    json r = side->send({{"cmd", "reshape"}, {"width", kSideW}, {"height", kSideH}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    expectSameLayout(side->scene(), sideScene, "turned back");
    EXPECT_EQ(side->tap("StartButton")["hit"], "StartButton");
}
