/*
 * Turns a touch on a how-to button into a page step or into closing the screen; an empty reference
 * makes the touch do nothing.
 */
#include "screens/HowtoMenu.h"
#include "engine/World.h"
#include "screens/HowtoMng.h"

namespace game {

void HowtoMenu::onTouchReleased() {
    const std::string& name = gameObject().name();
    if (name == "PrevBtn") {
        if (manage) manage->PageCtr("Prev");
    } else if (name == "NextBtn") {
        if (manage) manage->PageCtr("Next");
    } else if (name == "BackBtn") {
        if (InstGmObj) world().destroy(InstGmObj.get());
    }
}

} // namespace game
