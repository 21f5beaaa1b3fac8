#include "layout/Layouts.h"

namespace layout {

void resetGameStatics() {}

void buildFirstScene(eng::World& world, const eng::Options& /*options*/) { world.instantiate(DemoScene); }

} // namespace layout
