#pragma once
#include "engine/Component.h"
#include "engine/World.h"
#include <variant>

namespace game {

class SlctMng;

// A button of stage select: "PrevBtn", "NextBtn", "BackBtn", and the completion buttons
// "CompBtn0".."CompBtn15".
class SlctMenu : public eng::Component {
  public:
    eng::CompRef<SlctMng> manage;
    // The screen's root for the Back button; the completion view's template for a
    // completion button.
    std::variant<eng::ObjRef, eng::Template> InstGmObj;
    const char* typeName() const override { return "SlctMenu"; }

  protected:
    void onTouchReleased() override;
};

} // namespace game
