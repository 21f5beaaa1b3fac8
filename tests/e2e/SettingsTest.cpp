// The settings screen: one hidden, untouchable button per group shows the stored value.
#include "e2e/GameProcess.h"
#include <gtest/gtest.h>
#include <map>

using e2e::GameProcess;
using nlohmann::json;

namespace {

// Starts at stage select and steps back to the start menu, which spares the wait for the title.
// The checks here are EXPECT because a gtest ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<GameProcess> atSettings() {
    auto g = std::make_unique<GameProcess>(std::vector<std::string>{"--stage-select"});
    g->advance(0.1);
    g->send({{"cmd", "tap"}, {"path", "SelectScene/BackBtn"}});
    g->advance(0.05);
    EXPECT_EQ(g->tap("SettingBtn")["hit"], "SettingBtn");
    g->advance(0.05);
    return g;
}

// Button name -> shown (sprite and collider both on).
std::map<std::string, bool> shown(GameProcess& g) {
    std::map<std::string, bool> out;
    for (auto& o : g.scene()) {
        std::string path = o["path"];
        // rfind with position 0 is a prefix test. Only objects with a "no" field are kept, and
        // BackBtn is skipped below because it belongs to no group.
        if (path.rfind("SettingScene/", 0) != 0 || !o["fields"].contains("no")) continue;
        if (o["name"] == "BackBtn") continue;
        EXPECT_EQ(o["renderer"], o["collider"]) << path;
        out[o["name"]] = o["renderer"];
    }
    return out;
}

} // namespace

TEST(Settings, FreshStoreSelectsOneInEveryGroup) {
    auto g = atSettings();
    // False marks the chosen button, as that is the hidden one: level 1 and option 1 of the three
    // other groups. Comparing whole maps also catches a button too many or too few.
    std::map<std::string, bool> expected = {
        {"LvBtn0", true},     {"LvBtn1", false},    {"LvBtn2", true},
        {"SetBtn0-0", true},  {"SetBtn0-1", false}, {"SetBtn1-0", true},
        {"SetBtn1-1", false}, {"SetBtn2-0", true},  {"SetBtn2-1", false},
    };
    EXPECT_EQ(shown(*g), expected);
}

TEST(Settings, TouchesWriteTheirGroupAndRedraw) {
    auto g = atSettings();
    struct Step {
        const char* button;
        const char* key;
        int value;
    } steps[] = {{"LvBtn0", "setStageLv", 0},     {"LvBtn2", "setStageLv", 2},
                 {"SetBtn0-0", "setSaveMode", 0}, {"SetBtn1-0", "setPutMode", 0},
                 {"SetBtn2-0", "setOpenMode", 0}, {"SetBtn2-1", "setOpenMode", 1}};
    for (const auto& s : steps) {
        EXPECT_EQ(g->tap(s.button)["hit"], s.button);
        g->advance(0.05);
        EXPECT_EQ(g->store()["ints"][s.key], s.value) << s.button;
        EXPECT_FALSE(shown(*g)[s.button]) << s.button;
    }
    // The last choices were level 2 and open mode 1, so LvBtn2 is hidden while LvBtn0, hidden two
    // steps earlier, is back.
    auto now = shown(*g);
    EXPECT_TRUE(now["LvBtn0"]);
    EXPECT_TRUE(now["LvBtn1"]);
    EXPECT_FALSE(now["LvBtn2"]);
    EXPECT_TRUE(now["SetBtn2-0"]);
}

TEST(Settings, SelectedButtonTakesNoTouchAndBackWritesNothing) {
    auto g = atSettings();
    g->tap("LvBtn0");
    g->advance(0.05);
    // Taken after the first tap has been stored, so any later difference comes from the touch on
    // the hidden button or from going back.
    json before = g->store();
    // The hidden button's collider is off: the touch lands on the background.
    EXPECT_NE(g->tap("LvBtn0")["hit"], "LvBtn0");
    EXPECT_EQ(g->send({{"cmd", "tap"}, {"path", "SettingScene/BackBtn"}})["hit"], "BackBtn");
    g->advance(0.05);
    EXPECT_EQ(g->store(), before);
    EXPECT_TRUE(g->object("SettingScene").is_null());
    EXPECT_EQ(g->objectPath("StartScene")["active"], true);
    // A new screen shows the stored values again.
    g->tap("SettingBtn");
    g->advance(0.05);
    // Level 0 differs from the default 1, so a screen that fell back to defaults would hide LvBtn1
    // and fail here.
    EXPECT_FALSE(shown(*g)["LvBtn0"]);
    EXPECT_TRUE(shown(*g)["LvBtn1"]);
}
