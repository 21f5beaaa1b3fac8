// Every screen at the sizes of real phones and tablets: each element the player can touch lies
// wholly on the screen and inside the tall-screen margins, no two of them overlap, and the
// pictures and texts of the screen are not cut by its edges. The placement comes from the
// scene dump's on-screen rectangles, so nothing is touched to find it out.
//
// With REVERSI_SCREEN_SHEET_DIR set, every screen is also written as a screenshot to
// DIR/WxH/NN-name.png (tools/screen-sheet.sh puts them on one contact sheet).
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using e2e::GameProcess;
using nlohmann::json;

namespace {

struct ScreenSize {
    int w, h;
    bool ipad; // iOS on an iPad model
    // Screen pixels per CSS pixel, for the thumb's 44 x 44 CSS px: the tablets' own, and on
    // the phones that of a 390 x 844 phone (the game's width is the screen's on every phone,
    // so a touch area 44 CSS px wide there is as wide a share of any phone's screen).
    double cssPx() const { return ipad ? w / 768.0 : w / 390.0; }
    std::string label() const { return std::to_string(w) + "x" + std::to_string(h); }
};

void PrintTo(const ScreenSize& s, std::ostream* os) {
    *os << s.label() << (s.ipad ? " iPad" : "");
}

const ScreenSize kSizes[] = {
    {1536, 2048, true},  {768, 1024, true},   {640, 960, false},   {1080, 1920, false},
    {1170, 2532, false}, {1080, 2400, false}, {1080, 2520, false},
};

std::vector<std::string> flagsFor(const ScreenSize& s, std::vector<std::string> more = {}) {
    std::vector<std::string> f{"--screen", s.label()};
    if (s.ipad)
        f.insert(f.end(), {"--platform", "ios", "--model", "iPad8,1"});
    else
        f.insert(f.end(), {"--platform", "android"});
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    explicit Box(const json& r)
        : x(r[0].get<double>()), y(r[1].get<double>()), w(r[2].get<double>()),
          h(r[3].get<double>()) {}
    Box(double x0, double y0, double w0, double h0) : x(x0), y(y0), w(w0), h(h0) {}
    double right() const { return x + w; }
    double bottom() const { return y + h; }
    // Half a pixel of slack for float rounding.
    bool inside(const Box& o) const {
        return x >= o.x - 0.5 && y >= o.y - 0.5 && right() <= o.right() + 0.5 &&
               bottom() <= o.bottom() + 0.5;
    }
    bool overlaps(const Box& o) const {
        double ix = std::min(right(), o.right()) - std::max(x, o.x);
        double iy = std::min(bottom(), o.bottom()) - std::max(y, o.y);
        return ix > 0.5 && iy > 0.5;
    }
    std::string text() const {
        std::ostringstream s;
        s << "[" << x << ", " << y << ", " << w << ", " << h << "]";
        return s.str();
    }
};

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0 &&
           s[prefix.size()] == '/';
}

// What one screen shows, read from the scene dump.
class ScreenCheck {
  public:
    ScreenCheck(GameProcess& g, const ScreenSize& size) : size_(size) {
        objects_ = g.scene();
        auto st = g.state();
        const double px = size.w / 640.0; // screen pixels per logical pixel
        safe_ = Box(0, st["UiMng.addTop"].get<double>() * px, size.w,
                    size.h -
                        (st["UiMng.addTop"].get<double>() + st["UiMng.addBot"].get<double>()) * px);
        for (std::size_t i = 0; i < objects_.size(); ++i)
            byPath_[objects_[i]["path"].get<std::string>()] = i;
        findFront();
    }

    // What is in front: the module's layer when it is on (it covers the whole screen), else
    // the title's layer and the world objects in front of the nearest full-screen blocker.
    // Only what lies there can be touched or seen.
    void findFront() {
        const Box screen(0, 0, size_.w, size_.h);
        for (const json& o : objects_)
            if (o.contains("canvas") && o["name"] == "VelmoCanvas" && o["canvas"] == true &&
                o["active"] == true)
                moduleLayer_ = true;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const json& o = objects_[i];
            if (o["active"] != true || o["collider"] != true || !o.contains("rect") || canvasOf(i))
                continue;
            double z = worldZ(i);
            if (screen.inside(Box(o["rect"])) && z <= frontZ_) {
                frontZ_ = z;
                frontIndex_ = i;
            }
        }
    }
    bool inFront(std::size_t i) const {
        if (const json* cv = canvasOf(i)) {
            if ((*cv)["canvas"] != true || (*cv)["active"] != true) return false;
            return !moduleLayer_ || (*cv)["name"] == "VelmoCanvas";
        }
        if (moduleLayer_) return false;
        double z = worldZ(i);
        return z < frontZ_ || (z == frontZ_ && i >= frontIndex_);
    }

    // The elements a touch can reach now; full-screen blockers aside.
    std::vector<std::size_t> touchables() const {
        const Box screen(0, 0, size_.w, size_.h);
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const json& o = objects_[i];
            if (o["active"] != true || o["collider"] != true || !o.contains("rect")) continue;
            if (!inFront(i) || (!canvasOf(i) && screen.inside(Box(o["rect"])))) continue;
            out.push_back(i);
        }
        return out;
    }

    void check(const std::string& screen) const {
        SCOPED_TRACE(size_.label() + " " + screen);
        const Box whole(0, 0, size_.w, size_.h);
        auto touch = touchables();
        EXPECT_FALSE(touch.empty()) << "nothing to touch";
        const double thumb = 44 * size_.cssPx() - 0.5;
        for (std::size_t a = 0; a < touch.size(); ++a) {
            const json& o = objects_[touch[a]];
            Box r(o["rect"]);
            EXPECT_TRUE(r.inside(safe_)) << o["path"] << " " << r.text()
                                         << " leaves the screen or its margins " << safe_.text();
            // Every touch area takes a thumb; the board's cells are what the board's size
            // allows.
            const std::string name = o["name"];
            if (name.rfind("Box", 0) != 0) {
                EXPECT_GE(std::min(r.w, r.h), thumb)
                    << o["path"] << " " << r.text() << " is under 44 x 44 CSS px ("
                    << r.w / size_.cssPx() << " x " << r.h / size_.cssPx() << ")";
            }
            for (std::size_t b = a + 1; b < touch.size(); ++b) {
                const json& p = objects_[touch[b]];
                // A button on a card (the completion button on its stage tile) lies wholly on
                // its parent and in front of it: it takes the touches on it, the card the rest.
                if (startsWith(p["path"], o["path"]) && Box(p["rect"]).inside(r)) continue;
                EXPECT_FALSE(r.overlaps(Box(p["rect"])))
                    << o["path"] << " " << r.text() << " overlaps " << p["path"] << " "
                    << Box(p["rect"]).text();
            }
        }
        // Pictures and texts that are shown: a picture smaller than the screen is shown
        // whole (larger ones are backgrounds, cut on purpose); a text lies on the screen.
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const json& o = objects_[i];
            if (o["active"] != true || !o.contains("rect") || !inFront(i)) continue;
            Box r(o["rect"]);
            bool picture = o["renderer"] == true && o["sprite"].is_string() &&
                           o["color"].is_array() && o["color"][3].get<double>() > 0.05;
            bool text = o["text"].is_string() && !o["text"].get<std::string>().empty() &&
                        o.value("textEnabled", false);
            if ((picture && r.w <= size_.w + 0.5 && r.h <= size_.h + 0.5) || text) {
                EXPECT_TRUE(r.inside(whole)) << o["path"] << " " << r.text() << " is cut";
            }
        }
    }

    // The panels that no start-up of this game brings up (tracking consent) are checked
    // where they would stand: their buttons on screen, inside the margins, apart.
    void checkHidden(const std::string& panel) const {
        SCOPED_TRACE(size_.label() + " " + panel);
        auto it = byPath_.end();
        for (auto p = byPath_.begin(); p != byPath_.end(); ++p)
            if (objects_[p->second]["name"] == panel) it = p;
        ASSERT_NE(it, byPath_.end());
        std::vector<Box> buttons;
        for (const json& o : objects_) {
            const std::string path = o["path"];
            if (!startsWith(path, it->first) || !o.contains("rect")) continue;
            Box r(o["rect"]);
            EXPECT_TRUE(r.inside(Box(0, 0, size_.w, size_.h))) << path << " " << r.text();
            if (o["collider"] == true) {
                EXPECT_TRUE(r.inside(safe_)) << path << " " << r.text();
                EXPECT_GE(std::min(r.w, r.h), 44 * size_.cssPx() - 0.5)
                    << path << " " << r.text() << " is under 44 x 44 CSS px";
                for (const Box& b : buttons)
                    EXPECT_FALSE(r.overlaps(b)) << path << " " << r.text();
                buttons.push_back(r);
            }
        }
        EXPECT_FALSE(buttons.empty());
    }

  private:
    // The canvas object an element draws on, or nullptr for a world object.
    const json* canvasOf(std::size_t i) const {
        std::string path = objects_[i]["path"];
        for (;;) {
            auto it = byPath_.find(path);
            if (it != byPath_.end() && objects_[it->second].contains("canvas"))
                return &objects_[it->second];
            auto slash = path.rfind('/');
            if (slash == std::string::npos) return nullptr;
            path.resize(slash);
        }
    }
    // Depth in the world: the sum of the local depths down the path (no screen scales depth).
    double worldZ(std::size_t i) const {
        std::string path = objects_[i]["path"];
        double z = 0;
        for (;;) {
            auto it = byPath_.find(path);
            if (it != byPath_.end()) z += objects_[it->second]["z"].get<double>();
            auto slash = path.rfind('/');
            if (slash == std::string::npos) return z;
            path.resize(slash);
        }
    }

    ScreenSize size_;
    json objects_;
    std::map<std::string, std::size_t> byPath_;
    Box safe_{0, 0, 0, 0};
    bool moduleLayer_ = false;
    double frontZ_ = 1e9;
    std::size_t frontIndex_ = 0;
};

// Each screen's focus stops, in the order Tab takes them (what the accessible layer lists),
// by the name of the object under each: the same on every shape of screen. A stop as large
// as the screen would be a backdrop that swallows touches, never a button.
std::vector<std::string> cells() {
    std::vector<std::string> out;
    for (int i = 0; i < 64; ++i)
        out.push_back("Box" + std::to_string(i));
    return out;
}
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::map<std::string, std::vector<std::string>>& expectedStops() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"title", {"StartButton", "PrivacyButton", "ContactButton"}},
        {"page-viewer", {"CloseButton", "OpenInBrowser"}},
        {"start-menu",
         {"SoundBtn", "StartBtn", "HowtoBtn", "SettingBtn", "VelmoBtn", "BrambleBtn"}},
        {"settings",
         {"LvBtn0", "LvBtn1", "LvBtn2", "SetBtn0-0", "SetBtn0-1", "SetBtn1-0", "SetBtn1-1",
          "SetBtn2-0", "SetBtn2-1", "BackBtn"}},
        {"howto-0", {"BackBtn", "NextBtn"}},
        {"howto-1", {"BackBtn", "PrevBtn", "NextBtn"}},
        {"howto-2", {"BackBtn", "PrevBtn", "NextBtn"}},
        {"howto-3", {"BackBtn", "PrevBtn"}},
        {"select-1",
         {"Stage0", "Stage1", "Stage2", "Stage3", "Stage4", "Stage5", "Stage6", "Stage7", "NextBtn",
          "BackBtn"}},
        // Stage 16 is complete: its tile opens the match, its badge the completion view.
        {"select-2",
         {"Stage8", "Stage9", "Stage10", "Stage11", "Stage12", "Stage13", "Stage14", "CompBtn15",
          "PrevBtn", "BackBtn"}},
        {"completion", {"CompScene", "ShareBtn"}},
        {"match", plus({"MenuBtn"}, cells())},
        {"match-menu", {"Yes", "No"}},
        {"match-pass", plus({"MenuBtn"}, cells())},
        {"match-end", plus({"MenuBtn"}, cells())},
        {"result", {"ShareBtn", "MenuBtn", "TopBtn", "VelmoBtn"}},
        {"notice-network", {"Retry"}},
        {"notice-maintenance", {"Twitter"}},
        {"notice-update", {"Store"}},
        {"notice-news", {"Check", "Close"}},
    };
    return table;
}

void checkStops(GameProcess& g, const ScreenSize& size, const std::string& screen) {
    json l = g.send({{"cmd", "layer"}})["layer"];
    json objects = g.scene();
    std::vector<std::string> names;
    for (const auto& item : l["items"]) {
        const json& r = item["r"];
        EXPECT_LT(r[2].get<double>() * r[3].get<double>(), 0.6 * size.w * size.h)
            << screen << ": a stop covers the screen: " << item.dump();
        std::string name = "?";
        for (const auto& o : objects) {
            if (o["active"] != true || !o.contains("rect") || o["collider"].is_null()) continue;
            bool same = true;
            for (int i = 0; i < 4; ++i)
                same = same && std::abs(o["rect"][i].get<double>() - r[i].get<double>()) <= 1.0;
            if (same) {
                name = o["name"];
                break;
            }
        }
        names.push_back(name);
    }
    std::string list;
    for (const auto& n : names)
        list += n + " ";
    auto it = expectedStops().find(screen);
    ASSERT_NE(it, expectedStops().end()) << screen << ": stops " << list;
    EXPECT_EQ(names, it->second) << screen << ": stops " << list;
}

class ScreenFit : public ::testing::TestWithParam<ScreenSize> {
  protected:
    // Checks the screen as it stands and, for the contact sheet, takes its picture.
    void look(GameProcess& g, const std::string& screen) {
        g.advance(0.02);
        ScreenCheck(g, GetParam()).check(screen);
        checkStops(g, GetParam(), screen);
        if (const char* dir = std::getenv("REVERSI_SCREEN_SHEET_DIR")) {
            std::filesystem::path d = std::filesystem::path(dir) / GetParam().label();
            std::filesystem::create_directories(d);
            char name[16];
            std::snprintf(name, sizeof name, "%02d-", shot_++);
            g.send({{"cmd", "screenshot"}, {"path", (d / (name + screen + ".png")).string()}});
        }
    }
    static json tapPath(GameProcess& g, const std::string& path) {
        json hit = g.send({{"cmd", "tap"}, {"path", path}});
        g.advance(0.05);
        return hit;
    }
    int shot_ = 0;
};

bool activeObject(GameProcess& g, const std::string& name) {
    json o = g.object(name);
    return o.is_object() && o["active"] == true;
}

} // namespace

#ifdef REVERSI_INFO_SERVER

// From the title through every screen of the game, ending with a whole match and its result.
TEST_P(ScreenFit, EveryScreenFromTitleToResult) {
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    GameProcess g(flagsFor(GetParam(), {"--config", server.config(), "--dev-open", "15:64"}));
    ASSERT_TRUE(e2e::waitFor(g, [&] { return g.state().value("CmnMng.InstWaitCnt", 0) == 2; }));
    g.advance(0.1);
    look(g, "title");
    ScreenCheck(g, GetParam()).checkHidden("AlertAtt");

    EXPECT_EQ(g.tap("PrivacyButton")["hit"], "PrivacyButton");
    g.advance(1.0);
    look(g, "page-viewer");
    EXPECT_EQ(g.tap("CloseButton")["hit"], "CloseButton");
    g.advance(0.5);

    EXPECT_EQ(g.tap("StartButton")["hit"], "StartButton");
    g.advance(3.0);
    look(g, "start-menu");

    EXPECT_EQ(g.tap("SettingBtn")["hit"], "SettingBtn");
    g.advance(0.05);
    look(g, "settings");
    EXPECT_EQ(tapPath(g, "SettingScene/BackBtn")["hit"], "BackBtn");

    EXPECT_EQ(g.tap("HowtoBtn")["hit"], "HowtoBtn");
    g.advance(0.05);
    for (int page = 0; page < 4; ++page) {
        look(g, "howto-" + std::to_string(page));
        if (page < 3) {
            EXPECT_EQ(tapPath(g, "HowtoScene/NextBtn")["hit"], "NextBtn");
        }
    }
    EXPECT_EQ(tapPath(g, "HowtoScene/BackBtn")["hit"], "BackBtn");

    EXPECT_EQ(g.tap("StartBtn")["hit"], "StartBtn");
    g.advance(0.05);
    look(g, "select-1");
    EXPECT_EQ(tapPath(g, "SelectScene/NextBtn")["hit"], "NextBtn");
    look(g, "select-2");
    EXPECT_EQ(g.tap("CompBtn15")["hit"], "CompBtn15");
    g.advance(1.2);
    look(g, "completion");
    EXPECT_EQ(g.tap("CompScene")["hit"], "CompScene");
    g.advance(0.1);
    EXPECT_EQ(tapPath(g, "SelectScene/PrevBtn")["hit"], "PrevBtn");

    EXPECT_EQ(g.tap("Stage0")["hit"], "Stage0");
    g.advance(0.5);
    look(g, "match");
    EXPECT_EQ(tapPath(g, "MatchScene/MenuBtn")["hit"], "MenuBtn");
    look(g, "match-menu");
    EXPECT_EQ(g.tap("No")["hit"], "No");
    g.advance(0.05);

    // A whole match: the player takes the first legal cell each turn.
    bool ended = false, sawPass = false;
    for (int step = 0; step < 3000 && !ended; ++step) {
        json st = g.state();
        if (!st["ResultMng.GameScene"].is_null()) {
            ended = true;
            break;
        }
        // A pass shows its notice for a second in the mascot's place; look at the first.
        auto passShown = [&] {
            if (sawPass) return;
            json info = g.object("InfoBoard");
            if (info["active"] == true && info["sprite"] == "info_pass") {
                sawPass = true;
                look(g, "match-pass");
            }
        };
        if (st["GmMng.turn"] != true) {
            passShown();
            g.advance(0.25);
            continue;
        }
        const std::string cell = g.firstOfferedCell();
        if (cell.empty()) {
            passShown();
            g.advance(0.25);
            continue;
        }
        g.tap(cell);
        g.advance(0.8);
    }
    ASSERT_TRUE(ended);
    g.advance(1.05); // the final notice is up
    ASSERT_TRUE(activeObject(g, "InfoBoard"));
    look(g, "match-end");
    g.advance(3.0);
    ASSERT_TRUE(activeObject(g, "ResultScene"));
    look(g, "result");
}

// Every notice of the start-up checks, each brought about by its server scenario.
TEST_P(ScreenFit, EveryNoticePanel) {
    const struct {
        const char* scenario;
        const char* panel; // an object that shows once the notice is up
        const char* screen;
    } notices[] = {
        {"server-down.json", "AlertNetwork", "notice-network"},
        {"new-version.json", "AlertUpdate", "notice-update"},
        {"maintenance.json", "AlertMaintenance", "notice-maintenance"},
        {"news.json", "Close", "notice-news"},
    };
    shot_ = 50; // the notices come after the screens on the contact sheet
    for (const auto& n : notices) {
        e2e::InfoServerProcess server(e2e::scenarioPath(n.scenario));
        ASSERT_GT(server.port(), 0);
        // The tablets read the panels in English, whose texts run longer.
        std::vector<std::string> more{"--config", server.config()};
        if (GetParam().ipad) more.insert(more.end(), {"--language", "en"});
        GameProcess g(flagsFor(GetParam(), more));
        ASSERT_TRUE(e2e::waitFor(g, [&] { return activeObject(g, n.panel); })) << n.panel;
        g.advance(0.1);
        look(g, n.screen);
    }
}

// On a tall screen the title's sky reaches the top edge and fades out with the picture.
TEST(ScreenFitTitle, SkyAboveTheTitleFadesWithThePicture) {
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    GameProcess g(flagsFor(kSizes[6], {"--config", server.config()}));
    ASSERT_TRUE(e2e::waitFor(g, [&] { return g.state().value("CmnMng.InstWaitCnt", 0) == 2; }));
    g.advance(0.1);
    json sky = g.object("TitleSky");
    ASSERT_TRUE(sky.is_object());
    Box r(sky["rect"]);
    // From the top edge (or beyond) down onto the picture's top row.
    EXPECT_LE(r.y, 0);
    const double pictureTop = Box(g.object("TitleScene")["rect"]).y;
    EXPECT_GT(pictureTop, 300); // the picture rests on the bottom edge, far below the top
    EXPECT_GE(r.bottom(), pictureTop);
    EXPECT_EQ(g.tap("StartButton")["hit"], "StartButton");
    g.advance(1.5); // half way through the fade
    double picture = g.object("TitleScene")["color"][3];
    EXPECT_GT(picture, 0.2);
    EXPECT_LT(picture, 0.8);
    EXPECT_NEAR(g.object("TitleSky")["color"][3].get<double>(), picture, 0.02);
    g.advance(1.2);
    EXPECT_EQ(g.object("TitleSky")["active"], false);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenFit, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<ScreenSize>& p) {
                             return (p.param.ipad ? "iPad" : "Phone") + p.param.label();
                         });

#endif
