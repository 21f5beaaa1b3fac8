#pragma once
#include "engine/Component.h"
#include "engine/Sprite.h"
#include "engine/SpriteRenderer.h"
#include <array>
#include <string>
#include <vector>

namespace game {

// The how-to pages: four pictures with titles, leafed through with two buttons.
class HowtoMng : public eng::Component {
  public:
    static int pageNo;

    eng::CompRef<eng::SpriteRenderer> TopTitle;
    std::vector<eng::Sprite> TopSprite;
    std::array<eng::ObjRef, 2> PageBtn; // previous, next
    std::vector<eng::Sprite> BackSprite;

    // "Prev", "Next", or anything else to redraw the current page.
    void PageCtr(const std::string& btn);

    static void resetStatics() { pageNo = 0; }
    static void registerState(eng::World& world);
    const char* typeName() const override { return "HowtoMng"; }

  protected:
    void onCreated() override { pageNo = 0; }
};

} // namespace game
