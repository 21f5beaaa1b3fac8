/*
 * Turns touches on the stage select buttons into page steps, closing the screen, or opening a
 * stage's completion view.
 */
#include "screens/SlctMenu.h"
#include "screens/CompMng.h"
#include "screens/SlctMng.h"

namespace game {

void SlctMenu::onTouchReleased() {
    const std::string& name = gameObject().name();
    if (name == "PrevBtn" && manage) manage->PageCtr("Prev");
    if (name == "NextBtn" && manage) manage->PageCtr("Next");
    if (name == "BackBtn")
        if (auto* obj = std::get_if<eng::ObjRef>(&InstGmObj); obj && *obj)
            world().destroy(obj->get());
    if (name.find("CompBtn") != std::string::npos) {
        std::string rest = name;
        for (std::size_t at; (at = rest.find("CompBtn")) != std::string::npos;)
            rest.erase(at, 7);
        int stage = 0;
        try {
            // "CompBtn12" leaves "12" and opens stage 12; stoi throws when no number is left or it
            // does not fit an int.
            stage = std::stoi(rest);
        } catch (...) {
            return; // a button name without a stage number opens nothing
        }
        // Set before the view is created, so the number is ready for it.
        CompMng::No = stage;
        if (auto* tmpl = std::get_if<eng::Template>(&InstGmObj); tmpl && *tmpl)
            world().instantiate(*tmpl);
    }
}

} // namespace game
