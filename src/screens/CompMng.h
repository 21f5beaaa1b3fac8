#pragma once
#include "engine/Component.h"
#include "engine/SpriteRenderer.h"

namespace game {

// The completion picture view: fades the whole stage picture in; a touch on it closes it.
class CompMng : public eng::Component {
  public:
    static int No;
    static bool click;

    eng::CompRef<eng::SpriteRenderer> Image;

    // Completion of the fade-in: from now on the view answers touches.
    void DispEnd() { click = true; }

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "CompMng"; }

  protected:
    void onCreated() override;
    void onTouchReleased() override;
};

} // namespace game
