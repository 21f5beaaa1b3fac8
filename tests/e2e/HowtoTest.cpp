// The how-to pages and their buttons.
#include "e2e/GameProcess.h"
#include <gtest/gtest.h>

using e2e::GameProcess;

namespace {

// Taps HowtoBtn on the start menu, so the caller must have left stage select first. The short
// advance gives the game time to build the screen before expectPage reads it.
void openHowto(GameProcess& g) {
    EXPECT_EQ(g.tap("HowtoBtn")["hit"], "HowtoBtn");
    g.advance(0.05);
}

// Pages count from 0 to 3, and picture and title must both follow the number. Page 0 hides
// PrevBtn, page 3 hides NextBtn, and pages 1 and 2 show both.
void expectPage(GameProcess& g, int page) {
    EXPECT_EQ(g.state()["HowtoMng.pageNo"], page);
    EXPECT_EQ(g.objectPath("HowtoScene/HowtoPage")["sprite"], "howto_" + std::to_string(page));
    EXPECT_EQ(g.objectPath("HowtoScene/HowtoTitle")["sprite"],
              "howto_title_" + std::to_string(page));
    EXPECT_EQ(g.objectPath("HowtoScene/PrevBtn")["active"], page != 0) << page;
    EXPECT_EQ(g.objectPath("HowtoScene/NextBtn")["active"], page != 3) << page;
}

} // namespace

TEST(Howto, PagesTurnWithinTheFourAndANewScreenStartsAtTheFirst) {
    GameProcess g({"--stage-select"});
    g.advance(0.1);
    g.send({{"cmd", "tap"}, {"path", "SelectScene/BackBtn"}});
    g.advance(0.05);
    openHowto(g);
    expectPage(g, 0);
    for (int page = 1; page <= 3; ++page) {
        EXPECT_EQ(g.tap("NextBtn")["hit"], "NextBtn");
        g.advance(0.05);
        expectPage(g, page);
    }
    // The refused tap leaves the page at 3, which is why one PrevBtn tap then gives 2.
    EXPECT_EQ(g.tap("NextBtn")["ok"], false) << "hidden on the last page";
    g.tap("PrevBtn");
    g.advance(0.05);
    expectPage(g, 2);

    // The full path picks this screen's button, since stage select has a BackBtn of its own.
    EXPECT_EQ(g.send({{"cmd", "tap"}, {"path", "HowtoScene/BackBtn"}})["hit"], "BackBtn");
    g.advance(0.05);
    EXPECT_TRUE(g.object("HowtoScene").is_null());
    // The screen was left on page 2, so finding page 0 here shows that the number is not carried
    // over.
    openHowto(g);
    expectPage(g, 0);
}

TEST(Howto, BackdropKeepsTheStartMenuOutOfReach) {
    GameProcess g({"--stage-select"});
    g.advance(0.1);
    g.send({{"cmd", "tap"}, {"path", "SelectScene/BackBtn"}});
    g.advance(0.05);
    openHowto(g);
    EXPECT_EQ(g.tap("SettingBtn")["hit"], "HowtoBg");
    g.advance(0.05);
    EXPECT_TRUE(g.object("SettingScene").is_null());
}
