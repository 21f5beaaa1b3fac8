#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void SettingScene(eng::GameObject& root) { root.setName("SettingScene"); }

} // namespace layout
