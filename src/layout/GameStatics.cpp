// The game's named statics: every class with statics registers itself with the
// StaticsRegistry in its own file; these are the layout's entry points to all of them.
#include "app/StaticsRegistry.h"
#include "layout/Layouts.h"

namespace layout {

void resetGameStatics() {
    game::StaticsRegistry::resetAll();
}

void registerGameState(eng::World& world) {
    game::StaticsRegistry::registerAll(world);
}

} // namespace layout
