// The automation protocol itself: answers, errors, time.
#include "e2e/GameProcess.h"
#include <gtest/gtest.h>

using e2e::GameProcess;

TEST(Protocol, AdvanceReportsSimulatedTime) {
    GameProcess g;
    EXPECT_NEAR(g.advance(0.5), 0.5, 1e-6);
    EXPECT_NEAR(g.advance(1.25), 1.75, 1e-6);
    EXPECT_NEAR(g.advance(0), 1.75, 1e-6);
}

TEST(Protocol, BadLinesAnswerErrorsAndTheGameGoesOn) {
    GameProcess g;
    for (const char* line : {"not json", "[1,2]", "{\"cmd\":\"fly\"}", "{\"nocmd\":1}",
                             "{\"cmd\":\"advance\"}", "{\"cmd\":\"advance\",\"seconds\":-1}",
                             "{\"cmd\":\"tap\",\"name\":\"NoSuchThing\"}", "{\"cmd\":\"touch\",\"x\":\"a\"}",
                             "{\"cmd\":\"key\",\"key\":\"space\"}"}) {
        auto a = g.sendLine(line);
        EXPECT_EQ(a["ok"], false) << line;
        EXPECT_TRUE(a["error"].is_string()) << line;
    }
    EXPECT_NEAR(g.advance(0.1), 0.1, 1e-6);
}

TEST(Protocol, QuitExitsZeroAndStoreAnswers) {
    GameProcess g;
    auto s = g.store();
    EXPECT_TRUE(s["ints"].is_object());
    EXPECT_TRUE(s["texts"].is_object());
    EXPECT_TRUE(g.state().is_object());
    EXPECT_TRUE(g.calls().is_array());
    EXPECT_EQ(g.quit(), 0);
}
