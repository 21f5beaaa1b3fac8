#include "app/GameApp.h"
#include "layout/Layouts.h"
#include "platform/AppRunner.h"
#include "platform/World.h"

namespace game {

int runGame(int argc, char** argv) {
    eng::GameHooks hooks;
    hooks.resetStatics = [] { layout::resetGameStatics(); };
    hooks.start = [](eng::World& world, const eng::Options& options) {
        layout::buildFirstScene(world, options);
    };
    // The title: what a player sees while the start-up checks run.
    hooks.firstPictures = {"title", "title_loading", "btn_start", "btn_privacy", "btn_contact"};
    return eng::runApp(argc, argv, hooks);
}

} // namespace game
