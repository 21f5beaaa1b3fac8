// The keyboard focus goes back to where it was when a screen laid over it goes away: the
// screen's opener on the start menu, the stage tile after leaving a match, the cell after
// the in-match menu. A screen reader's place is that focus in the browser.
#include "e2e/GameProcess.h"
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;

namespace {

std::string focusedName(GameProcess& g) {
    return g.focusedName();
}

void press(GameProcess& g, const std::string& key) {
    g.press(key);
}

// Tab until the focus is on `name` (at most a screen's worth of stops).
bool tabTo(GameProcess& g, const std::string& name) {
    for (int i = 0; i < 40; ++i) {
        if (focusedName(g) == name) return true;
        press(g, "tab");
    }
    return false;
}

} // namespace

TEST(FocusReturn, ClosingAScreenPutsTheFocusBackOnWhatOpenedIt) {
    GameProcess g({"--stage-select", "--platform", "other"});
    g.advance(0.1);
    press(g, "escape"); // stage select's back: the start menu
    g.advance(0.5);
    press(g, "tab"); // the ring shows
    for (const char* opener : {"SettingBtn", "HowtoBtn", "StartBtn"}) {
        SCOPED_TRACE(opener);
        ASSERT_TRUE(tabTo(g, opener));
        press(g, "enter");
        g.advance(0.5);
        EXPECT_NE(focusedName(g), opener) << "the focus did not move into the screen";
        EXPECT_NE(focusedName(g), "");
        press(g, "escape"); // each screen's own back control
        g.advance(0.5);
        EXPECT_EQ(focusedName(g), opener);
    }
}

TEST(FocusReturn, LeavingAMatchPutsTheFocusBackOnItsStageTile) {
    GameProcess g({"--stage-select"});
    g.advance(0.1);
    press(g, "tab");
    ASSERT_TRUE(tabTo(g, "Stage6"));
    press(g, "enter");
    g.advance(0.5);
    const std::string cell = focusedName(g);
    ASSERT_EQ(cell.rfind("Box", 0), 0u) << cell;
    press(g, "escape"); // the menu, on "No"
    EXPECT_EQ(focusedName(g), "No");
    press(g, "escape"); // "No": back to the cell
    EXPECT_EQ(focusedName(g), cell);
    press(g, "escape");
    ASSERT_TRUE(tabTo(g, "Yes"));
    press(g, "enter");
    g.advance(0.5);
    EXPECT_EQ(focusedName(g), "Stage6");
}
