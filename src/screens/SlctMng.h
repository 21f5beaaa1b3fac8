#pragma once
#include "engine/Component.h"
#include "engine/Sprite.h"
#include <array>
#include <string>

namespace game {

// Stage select: two pages of stage tiles, Prev/Next between them.
class SlctMng : public eng::Component {
  public:
    static int pageNo;

    std::array<eng::Sprite, 2> BackSprite;
    std::array<eng::ObjRef, 2> SlctObj;
    std::array<eng::ObjRef, 2> PageBtn; // Prev, Next

    // "Prev" or "Next" turns the page; any other text only redraws the current one.
    void PageCtr(const std::string& btn);

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "SlctMng"; }

  protected:
    void onCreated() override;
};

} // namespace game
