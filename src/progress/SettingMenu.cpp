/*
 * On release, a button takes its role from its object's name: a name containing a group's text
 * stores no under that group's key, and SetCtr then redraws from the store, so the write has to
 * come first. The exact name BackBtn destroys InstGmObj instead.
 */
#include "progress/SettingMenu.h"
#include "app/Speech.h"
#include "platform/Platform.h"
#include "platform/World.h"
#include "progress/SettingMng.h"
#include "progress/StoreKeys.h"
#include <nlohmann/json.hpp>

namespace game {

void SettingMenu::onTouchReleased() {
    const std::string name = gameObject().name();
    auto& store = *platform().store;
    const std::pair<const char*, const char*> groups[] = {{"LvBtn", keys::setStageLv},
                                                          {"SetBtn0", keys::setSaveMode},
                                                          {"SetBtn1", keys::setPutMode},
                                                          {"SetBtn2", keys::setOpenMode}};
    for (const auto& [group, key] : groups) {
        // A substring test lets the buttons of a group carry different names; no alone tells their
        // values apart.
        if (name.find(group) == std::string::npos) continue;
        store.setInt(key, no);
        Speech::settingChosen(platform(), key, no);
    }
    if (name != "BackBtn") {
        if (manage) manage->SetCtr();
    } else if (InstGmObj) {
        world().destroy(InstGmObj.get());
    }
}

void SettingMenu::dumpFields(nlohmann::json& out) const {
    out["no"] = no;
}

} // namespace game
