#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void HowtoScene(eng::GameObject& root) { root.setName("HowtoScene"); }

} // namespace layout
