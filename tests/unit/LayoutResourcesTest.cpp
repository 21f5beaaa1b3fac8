// Every picture and sound that a screen layout loads by name exists in the build's resource
// folder: a missing one would only log a line at run time and leave a hole on screen.
#include "engine/AudioSource.h"
#include "engine/Options.h"
#include "match/GmMng.h"
#include "unit/TestWorld.h"
#include <gtest/gtest.h>

namespace {

std::vector<std::string> missingResourceLines(const eng::Log& log) {
    std::vector<std::string> out;
    for (auto& l : log.lines())
        if (l.rfind("Missing", 0) == 0 || l.rfind("Bad picture", 0) == 0) out.push_back(l);
    return out;
}

} // namespace

TEST(LayoutResources, EveryScreenFindsAllItsPicturesAndSounds) {
    testing_world::TestWorld tw;
    eng::World& world = *tw.world;
    eng::Options options;
    options.headless = true;
    layout::buildFirstScene(world, options);
    // The screens laid over the first scene, each as the game creates it.
    game::GmMng::recOpenBox.assign(64, 0);
    for (eng::Template t :
         {layout::StartScene, layout::SettingScene, layout::HowtoScene, layout::SelectScene,
          layout::MatchScene, layout::ResultScene, layout::CompScene}) {
        world.instantiate(t);
        tw.advance(0.05);
    }
    // Every stage picture, as the match and the completion view load them by number.
    for (int stage = 0; stage < 16; ++stage)
        EXPECT_NE(tw.platform.resources->sprite(std::to_string(stage)), nullptr);
    // Every sound an audio source of any screen names.
    world.forEachObject([&](eng::GameObject& o) {
        for (auto& c : o.components()) {
            auto* a = dynamic_cast<eng::AudioSource*>(c.get());
            if (a && !a->clip.empty()) {
                EXPECT_FALSE(tw.platform.resources->clipPath(a->clip).empty())
                    << o.path() << ": " << a->clip;
            }
        }
    });
    EXPECT_EQ(missingResourceLines(tw.platform.log), std::vector<std::string>{});
}
