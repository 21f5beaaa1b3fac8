// Every class with named statics registers itself: a new world resets them all and the
// "state" dump shows each class.
#include "TestWorld.h"
#include "common/Velmo.h"
#include "match/GmMng.h"
#include "screens/CompMng.h"
#include "screens/HowtoMng.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

TEST(StaticsRegistry, EveryClassWithStaticsShowsInTheStateDump) {
    testing_world::TestWorld t;
    std::set<std::string> classes;
    const nlohmann::json state = t.world->dumpState();
    // Keys have the form "Class.field", so the part before the first dot is the class, and the set
    // folds its many fields into one entry. The comparison below is exact: a class that is missing
    // fails the test, and so does one that is not listed.
    for (auto it = state.begin(); it != state.end(); ++it)
        classes.insert(it.key().substr(0, it.key().find('.')));
    const std::set<std::string> want{"CmnMng",   "CompMng", "DataMng",     "GmMng",
                                     "HowtoMng", "LoadMng", "ResultMng",   "SlctMng",
                                     "UiMng",    "Velmo",   "VoWebViewMng"};
    EXPECT_EQ(classes, want);
}

TEST(StaticsRegistry, ANewWorldStartsFromTheDefaults) {
    {
        // Statics outlive the world, so these values are still set when the block ends. The
        // TestWorld constructor resets them before it builds the next world.
        testing_world::TestWorld t;
        game::GmMng::stgNo = 7;
        game::HowtoMng::pageNo = 3;
        game::CompMng::No = 5;
        game::Velmo::MaintenanceFlag = true;
    }
    testing_world::TestWorld fresh;
    EXPECT_EQ(game::GmMng::stgNo, 0);
    EXPECT_EQ(game::HowtoMng::pageNo, 0);
    EXPECT_EQ(game::CompMng::No, 0);
    EXPECT_FALSE(game::Velmo::MaintenanceFlag);
}
