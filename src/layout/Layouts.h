#pragma once
#include "platform/Options.h"
#include "platform/World.h"

namespace layout {

// Resets every named static of the game's classes; called before a new world is built.
void resetGameStatics();
// Builds the first scene of a run.
void buildFirstScene(eng::World& world, const eng::Options& options);

// The demo scene shows the engine working until the game's screens exist.
void DemoScene(eng::GameObject& root);

} // namespace layout
