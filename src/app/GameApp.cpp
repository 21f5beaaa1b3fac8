/*
 * Starts the engine with this game's identity and returns its exit code.
 */
#include "app/GameApp.h"
#include "app/GameIdentity.h"
#include "desktop/AppRunner.h"

namespace game {

int runGame(int argc, char** argv) {
    return eng::runApp(argc, argv, identity());
}

} // namespace game
