#include "layout/Layouts.h"

namespace layout {

// Placeholder until this screen's layout lands.
void VelmoObject(eng::GameObject& root) { root.setName("VelmoObject"); }

} // namespace layout
