#pragma once

namespace game {

// The game's entry: flags, first scene and the loop.
int runGame(int argc, char** argv);

} // namespace game
