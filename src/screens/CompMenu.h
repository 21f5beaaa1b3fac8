#pragma once
#include "engine/Component.h"
#include "engine/Device.h"
#include "engine/Routine.h"
#include <string>

namespace game {

// The completion view's share button.
class CompMenu : public eng::Component {
  public:
    // The share text of a stage (0-based).
    static std::string ShareText(int stage);

    const char* typeName() const override { return "CompMenu"; }

  protected:
    void onTouchReleased() override;

  private:
    eng::Routine ShareCtr();
};

} // namespace game
