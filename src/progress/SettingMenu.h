#pragma once
#include "engine/Component.h"

namespace game {

class SettingMng;

// A button of the settings screen: writes its value into its group's key, or leaves.
class SettingMenu : public eng::Component {
  public:
    int no = 0;
    eng::CompRef<SettingMng> manage;
    eng::ObjRef InstGmObj;

    const char* typeName() const override { return "SettingMenu"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onTouchReleased() override;
};

} // namespace game
