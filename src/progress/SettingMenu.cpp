#include "progress/SettingMenu.h"
#include "platform/Platform.h"
#include "platform/World.h"
#include "progress/SettingMng.h"
#include "progress/StoreKeys.h"
#include <nlohmann/json.hpp>

namespace game {

void SettingMenu::onTouchReleased() {
    const std::string name = gameObject().name();
    auto& store = *platform().store;
    if (name.find("LvBtn") != std::string::npos) store.setInt(keys::setStageLv, no);
    if (name.find("SetBtn0") != std::string::npos) store.setInt(keys::setSaveMode, no);
    if (name.find("SetBtn1") != std::string::npos) store.setInt(keys::setPutMode, no);
    if (name.find("SetBtn2") != std::string::npos) store.setInt(keys::setOpenMode, no);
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
