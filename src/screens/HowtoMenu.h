#pragma once
#include "engine/Component.h"

namespace game {

class HowtoMng;

// A button of the how-to screen, told apart by its object's name.
class HowtoMenu : public eng::Component {
  public:
    eng::CompRef<HowtoMng> manage;
    eng::ObjRef InstGmObj;

    const char* typeName() const override { return "HowtoMenu"; }

  protected:
    void onTouchReleased() override;
};

} // namespace game
