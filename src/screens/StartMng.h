#pragma once
#include "engine/Component.h"
#include "engine/SpriteRenderer.h"

namespace game {

// The start menu: the hub that opens stage select, how-to and settings over itself.
class StartMng : public eng::Component {
  public:
    // The sound-off mark: on while the music is off.
    eng::CompRef<eng::SpriteRenderer> SoundBtn;

    // Applies the stored music choice to the main music source and the mark.
    void SoundCtr();

    const char* typeName() const override { return "StartMng"; }

  protected:
    void onCreated() override { SoundCtr(); }
};

} // namespace game
