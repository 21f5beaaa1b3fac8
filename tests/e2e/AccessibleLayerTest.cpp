// What the accessible layer is given on each screen (the "layer" command: what the browser's
// layer of real elements is built from), compared with what the screen shows: every value
// of a setting as a radio with the chosen one checked, names that hold the words their
// pictures show (read from the pictures' own sources), the how-to pages' text and page
// number, the score and whose turn it is, a heading on every screen, and the focus on the
// first stop of a screen that opens.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using e2e::GameProcess;
using nlohmann::json;

namespace {

json layer(GameProcess& g) {
    json a = g.send({{"cmd", "layer"}});
    EXPECT_EQ(a["ok"], true) << a.dump();
    return a["layer"];
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The words a picture shows: the text elements of its source, each once; `lines` keeps only
// the lines of running text (set from their start, where labels are centred).
std::vector<std::string> shownWords(const std::string& picture, bool lines = false) {
    std::ifstream in(std::string(REVERSI_SOURCE_DIR) + "/assets/src/" + picture + ".svg");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string svg = ss.str();
    std::vector<std::string> out;
    std::set<std::string> seen;
    static const std::regex kText("<text([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kText);
         it != std::sregex_iterator(); ++it) {
        if (lines && !contains((*it)[1], "text-anchor=\"start\"")) continue;
        std::string t = (*it)[2];
        if (!t.empty() && seen.insert(t).second) out.push_back(t);
    }
    return out;
}

// The scene object under a layer item: an active object with a collider at its rectangle.
json objectAt(const json& objects, const json& r) {
    for (const auto& o : objects) {
        if (!o["active"].get<bool>() || o["collider"].is_null() || !o.contains("rect")) continue;
        bool same = true;
        for (int i = 0; i < 4; ++i)
            same = same && std::abs(o["rect"][i].get<double>() - r[i].get<double>()) <= 1.0;
        if (same) return o;
    }
    return nullptr;
}

// Every button's name holds the words its picture shows.
void namesHoldWhatIsShown(GameProcess& g, const json& l, const std::string& where) {
    json objects = g.scene();
    for (const auto& item : l["items"]) {
        if (item.contains("grid")) continue;
        json o = objectAt(objects, item["r"]);
        ASSERT_FALSE(o.is_null()) << where << ": nothing under " << item.dump();
        if (!o["sprite"].is_string()) continue;
        for (const std::string& w : shownWords(o["sprite"]))
            EXPECT_TRUE(contains(item["name"], w))
                << where << ": " << o["name"] << " shows " << w << ", named " << item["name"];
    }
}

std::vector<json> textsOf(const json& l, const std::string& role) {
    std::vector<json> out;
    for (const auto& t : l["texts"])
        if (t["role"] == role) out.push_back(t);
    return out;
}

std::string headingOf(const json& l) {
    auto h = textsOf(l, "heading");
    return h.size() == 1 ? h[0]["name"].get<std::string>()
                         : std::string("(") + std::to_string(h.size()) + " headings)";
}

std::string allText(const json& l) {
    std::string s;
    for (const auto& t : textsOf(l, "text"))
        s += t["name"].get<std::string>() + "\n";
    return s;
}

std::string focusedName(GameProcess& g) {
    return g.focusedName();
}

void press(GameProcess& g, const std::string& key) {
    g.press(key);
}

} // namespace

TEST(AccessibleLayer, EverySettingIsAChoiceOfRadiosWithTheChosenValueCheckedAfterEachTouch) {
    for (const char* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        GameProcess g({"--stage-select", "--language", lang});
        ASSERT_EQ(g.tap("BackBtn")["hit"], "BackBtn");
        g.advance(0.5);
        ASSERT_EQ(g.tap("SettingBtn")["hit"], "SettingBtn");
        g.advance(0.5);
        const std::map<std::string, const char*> keys = {{"LvBtn", "setStageLv"},
                                                         {"SetBtn0", "setSaveMode"},
                                                         {"SetBtn1", "setPutMode"},
                                                         {"SetBtn2", "setOpenMode"}};
        // The choices in turn, each value once; after each touch the layer follows the store.
        const std::vector<std::string> touches = {
            "", "LvBtn0", "LvBtn2", "SetBtn0-0", "SetBtn1-0", "SetBtn1-1", "SetBtn2-0", "LvBtn1"};
        for (const std::string& touch : touches) {
            SCOPED_TRACE(touch);
            if (!touch.empty()) {
                ASSERT_EQ(g.tap(touch)["hit"], touch);
                g.advance(0.05);
            }
            json l = layer(g);
            json ints = g.store()["ints"];
            std::map<std::string, std::vector<json>> groups;
            for (const auto& item : l["items"])
                if (item.contains("radio")) groups[item["radio"]].push_back(item);
            ASSERT_EQ(groups.size(), 4u) << l.dump();
            for (const auto& [group, radios] : groups) {
                ASSERT_EQ(radios.size(), group == "LvBtn" ? 3u : 2u) << group;
                const int stored = ints[keys.at(group)].get<int>();
                int checked = 0;
                for (std::size_t i = 0; i < radios.size(); ++i) {
                    const json& r = radios[i];
                    EXPECT_EQ(r["role"], "radio");
                    EXPECT_EQ(r["gname"], radios[0]["gname"]);
                    checked += r["on"].get<bool>() ? 1 : 0;
                    // Ordered as the values: the checked one is the stored value.
                    EXPECT_EQ(r["on"].get<bool>(), static_cast<int>(i) == stored)
                        << group << " " << i << ": " << r.dump();
                    // Only the values not chosen take a touch.
                    EXPECT_EQ(r["reach"].get<bool>(), static_cast<int>(i) != stored);
                }
                EXPECT_EQ(checked, 1) << group;
            }
        }
        json l = layer(g);
        namesHoldWhatIsShown(g, l, "settings");
        // Each choice is named by its heading on the screen's picture.
        const auto headings = shownWords("settings_bg");
        for (const auto& item : l["items"]) {
            if (!item.contains("radio")) continue;
            bool named = false;
            for (const std::string& h : headings)
                named = named || (h != "せってい" && contains(item["gname"], h));
            EXPECT_TRUE(named) << item["gname"];
        }
        EXPECT_TRUE(contains(headingOf(l), "せってい")) << headingOf(l);
    }
}

TEST(AccessibleLayer, EveryScreenHasAHeadingAndNamesHoldTheWordsItsButtonsShow) {
    for (const char* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        GameProcess g({"--stage-select", "--language", lang, "--dev-open", "2:64"});
        g.advance(0.5);
        json l = layer(g);
        EXPECT_TRUE(contains(headingOf(l), "ステージをえらぶ")) << headingOf(l);
        EXPECT_TRUE(contains(allText(l), "1")) << allText(l);
        namesHoldWhatIsShown(g, l, "stage select");
        // The completion view of a complete stage.
        ASSERT_EQ(g.tap("CompBtn2")["hit"], "CompBtn2");
        g.advance(1.5);
        l = layer(g);
        EXPECT_TRUE(contains(headingOf(l), "3")) << headingOf(l);
        ASSERT_EQ(g.tap("CompScene")["hit"], "CompScene");
        g.advance(0.5);
        ASSERT_EQ(g.tap("BackBtn")["hit"], "BackBtn");
        g.advance(0.5);
        l = layer(g);
        EXPECT_NE(headingOf(l).find('('), 0u);
        EXPECT_EQ(textsOf(l, "heading").size(), 1u) << "start menu";
        namesHoldWhatIsShown(g, l, "start menu");

        // How to play: each page's title, its page number and its lines, as its picture
        // shows them.
        ASSERT_EQ(g.tap("HowtoBtn")["hit"], "HowtoBtn");
        g.advance(0.5);
        for (int page = 0; page < 4; ++page) {
            SCOPED_TRACE(page);
            l = layer(g);
            namesHoldWhatIsShown(g, l, "how-to");
            const auto title = shownWords("howto_title_" + std::to_string(page));
            ASSERT_FALSE(title.empty());
            EXPECT_TRUE(contains(headingOf(l), title[0])) << headingOf(l);
            const std::string text = allText(l);
            EXPECT_TRUE(contains(text, std::string(lang) == "ja"
                                           ? std::to_string(page + 1) + "/4"
                                           : "Page " + std::to_string(page + 1) + " of 4"))
                << text;
            if (std::string(lang) == "ja") {
                std::string flat; // the lines as one text, as the layer reads them
                for (char c : text)
                    if (c != '\n') flat += c;
                for (const std::string& w : shownWords("howto_" + std::to_string(page), true))
                    if (!w.empty()) {
                        EXPECT_TRUE(contains(flat, w)) << w << " not in " << text;
                    }
            } else {
                EXPECT_GT(text.size(), 60u) << text;
            }
            if (page < 3) {
                ASSERT_EQ(g.tap("NextBtn")["hit"], "NextBtn");
                g.advance(0.2);
            }
        }
        ASSERT_EQ(g.tap("BackBtn")["hit"], "BackBtn");
        g.advance(0.5);

        // A match: the heading names the stage; the score and whose turn it is are there to
        // read at any time, as the signs above the board show them.
        ASSERT_EQ(g.tap("StartBtn")["hit"], "StartBtn");
        g.advance(0.5);
        ASSERT_EQ(g.tap("Stage0")["hit"], "Stage0");
        g.advance(1.0);
        l = layer(g);
        EXPECT_TRUE(contains(headingOf(l), std::string(lang) == "ja" ? "ステージ1" : "Stage 1"))
            << headingOf(l);
        EXPECT_EQ(allText(l), std::string(lang) == "ja"
                                  ? "あなた2、あいて2。あなたの番\n"
                                  : "You 2, computer 2. Your turn (あなたの番).\n");
        namesHoldWhatIsShown(g, l, "match");
        const std::string cell = g.firstOfferedCell();
        ASSERT_FALSE(cell.empty());
        ASSERT_EQ(g.tap(cell)["hit"], cell);
        g.advance(0.8);
        const std::string after = allText(layer(g));
        EXPECT_TRUE(
            contains(after, std::string(lang) == "ja" ? "あなた4、あいて1" : "You 4, computer 1"))
            << after;
        ASSERT_EQ(g.tap("MenuBtn")["hit"], "MenuBtn");
        g.advance(0.5);
        namesHoldWhatIsShown(g, layer(g), "match menu");
    }
}

#ifdef REVERSI_INFO_SERVER
TEST(AccessibleLayer, TheTitleIsHeadedByTheGamesNameAndItsStartNameHoldsWhatItShows) {
    e2e::InfoServerProcess server(e2e::scenarioPath("all-clear.json"));
    ASSERT_GT(server.port(), 0);
    GameProcess g({"--config", server.config(), "--language", "en"});
    ASSERT_TRUE(e2e::waitFor(g, [&] {
        json o = g.object("StartButton");
        return o.is_object() && o["active"] == true;
    }));
    g.advance(0.05);
    json l = layer(g);
    EXPECT_TRUE(contains(headingOf(l), "リバーシ")) << headingOf(l);
    bool start = false;
    for (const auto& item : l["items"])
        start = start || item["name"] == "Start (スタート)";
    EXPECT_TRUE(start) << l.dump();
    namesHoldWhatIsShown(g, l, "title");
}
#endif

TEST(AccessibleLayer, TheFocusStartsAtTheFirstStopOfAScreenThatOpens) {
    GameProcess g({"--stage-select", "--seed", "4"});
    g.advance(0.2);
    press(g, "escape"); // to the start menu
    g.advance(0.5);
    press(g, "tab"); // the ring shows
    // Tab to the settings button, the last of the menu's stops, and open it: the focus
    // starts at the first value of the first setting, wherever the opener was.
    for (int i = 0; i < 20 && focusedName(g) != "SettingBtn"; ++i)
        press(g, "tab");
    ASSERT_EQ(focusedName(g), "SettingBtn");
    press(g, "enter");
    g.advance(0.5);
    EXPECT_EQ(focusedName(g), "LvBtn0");
    // The chosen value stays where the focus is once it is chosen.
    press(g, "enter");
    EXPECT_EQ(g.store()["ints"]["setStageLv"], 0);
    EXPECT_EQ(focusedName(g), "LvBtn0");
    press(g, "escape");
    g.advance(0.5);

    // A whole match through to the result screen: its focus is on its first button.
    ASSERT_EQ(g.tap("StartBtn")["hit"], "StartBtn");
    g.advance(0.5);
    ASSERT_EQ(g.tap("Stage0")["hit"], "Stage0");
    g.advance(0.5);
    press(g, "tab");
    for (int guard = 0; guard < 3000 && !g.object("ResultScene").is_object(); ++guard) {
        const std::string cell = g.firstOfferedCell();
        if (!cell.empty()) g.tap(cell);
        g.advance(0.5);
    }
    ASSERT_TRUE(g.object("ResultScene").is_object());
    g.advance(1.0);
    json l = layer(g);
    ASSERT_FALSE(l["items"].empty());
    EXPECT_EQ(l["focus"], l["items"][0]["id"]) << l.dump();
    // The result's heading is its sign; the score is there to read.
    EXPECT_TRUE(std::regex_search(headingOf(l), std::regex("かち！|まけ…|ひきわけ")))
        << headingOf(l);
    EXPECT_TRUE(std::regex_search(allText(l), std::regex("^あなた\\d+、あいて\\d+"))) << allText(l);
    namesHoldWhatIsShown(g, l, "result");
}

#ifdef REVERSI_INFO_SERVER
TEST(AccessibleLayer, ANoticeIsHeadedByItsTitleWithItsWordsToRead) {
    const std::pair<const char*, const char*> table[] = {{"en", "No Network Connection"},
                                                         {"ja", "通信エラー"}};
    e2e::InfoServerProcess s(e2e::scenarioPath("server-down.json"));
    for (const auto& [lang, title] : table) {
        SCOPED_TRACE(lang);
        GameProcess g({"--config", s.config(), "--platform", "android", "--language", lang});
        ASSERT_TRUE(e2e::waitFor(g, [&] { return !g.callsOf("announce").empty(); }));
        g.advance(0.5);
        json l = layer(g);
        EXPECT_EQ(headingOf(l), title) << l.dump();
        EXPECT_FALSE(allText(l).empty()) << l.dump();
    }
}
#endif
