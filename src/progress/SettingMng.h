#pragma once
#include "platform/Component.h"
#include <vector>

namespace game {

// The settings screen: four groups of buttons, one button per value; the stored value's
// button is hidden (a mark beneath shows the choice) and takes no touches.
class SettingMng : public eng::Component {
  public:
    std::vector<eng::ObjRef> LvBtns;   // setStageLv 0..2
    std::vector<eng::ObjRef> SetBtns0; // setSaveMode 0..1
    std::vector<eng::ObjRef> SetBtns1; // setPutMode 0..1
    std::vector<eng::ObjRef> SetBtns2; // setOpenMode 0..1

    // Redraws the four groups from the store.
    void SetCtr();

    const char* typeName() const override { return "SettingMng"; }

  protected:
    void onCreated() override;
};

} // namespace game
