#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void MatchScene(eng::GameObject& root) { root.setName("MatchScene"); }

} // namespace layout
