#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void StartScene(eng::GameObject& root) { root.setName("StartScene"); }

} // namespace layout
