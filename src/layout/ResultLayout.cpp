#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void ResultScene(eng::GameObject& root) { root.setName("ResultScene"); }

} // namespace layout
