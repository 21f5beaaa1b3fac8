/*
 * Sorts a released touch by the name of the touched object, so renaming "MenuBtn", "No" or "Yes"
 * in the layout silences that button.
 */
#include "match/GmMenu.h"
#include "app/CmnMng.h"
#include "app/Speech.h"
#include "platform/Platform.h"
#include "platform/World.h"

namespace game {

void GmMenu::onTouchReleased() {
    const std::string& name = gameObject().name();
    if (name == "MenuBtn" && InstGmObj) {
        InstGmObj->setActive(true);
        Speech::leaveAsked(platform());
    }
    if (name == "No" && InstGmObj) InstGmObj->setActive(false);
    if (name == "Yes") {
        // Runs even when no match screen is set.
        if (CmnMng::mng) CmnMng::mng->ReviewCadenceStep();
        if (InstGmObj) world().destroy(InstGmObj.get());
    }
}

} // namespace game
