#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void TitleScene(eng::GameObject& root) { root.setName("TitleScene"); }

} // namespace layout
