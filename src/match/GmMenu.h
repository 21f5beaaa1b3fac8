#pragma once
#include "engine/Component.h"

namespace game {

// A button of the in-match menu: "MenuBtn" opens the leave panel, "No" closes it, "Yes"
// leaves the match.
class GmMenu : public eng::Component {
  public:
    eng::ObjRef InstGmObj; // the panel for "MenuBtn" and "No", the match screen for "Yes"
    const char* typeName() const override { return "GmMenu"; }

  protected:
    void onTouchReleased() override;
};

} // namespace game
