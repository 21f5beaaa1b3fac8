#pragma once
#include "engine/Component.h"
#include "engine/Routine.h"

namespace game {

// A button of the result screen, told apart by its object's name: "ShareBtn", "TopBtn",
// "VelmoBtn", "MenuBtn".
class ResultMenu : public eng::Component {
  public:
    eng::ObjRef InstGmObj; // the result screen's root
    const char* typeName() const override { return "ResultMenu"; }

  protected:
    void onTouchReleased() override;

  private:
    eng::Routine ShareCtr();
};

} // namespace game
