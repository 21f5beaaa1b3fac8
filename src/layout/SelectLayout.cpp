#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void SelectScene(eng::GameObject& root) { root.setName("SelectScene"); }

} // namespace layout
