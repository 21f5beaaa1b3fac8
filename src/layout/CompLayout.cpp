#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void CompScene(eng::GameObject& root) { root.setName("CompScene"); }

} // namespace layout
