#include "layout/Layouts.h"

namespace layout {

// Placeholder until the stage select layout lands.
void SelectScene(eng::GameObject& root) { root.setName("SelectScene"); }

} // namespace layout
