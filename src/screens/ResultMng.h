#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Sprite.h"
#include "engine/SpriteRenderer.h"
#include <array>
#include <string>
#include <vector>

namespace game {

// The result screen: final counts, the won/lost/draw sign, the progress merge and the
// result sound; restarts the main music when it goes.
class ResultMng : public eng::Component {
  public:
    static eng::ObjRef GameScene; // the match screen under this one

    std::array<eng::ObjRef, 2> ScrObj;
    std::array<eng::Vec3, 2> ScrObjPosi{};
    std::vector<eng::CompRef<eng::SpriteRenderer>> ScrDigsP;
    std::vector<eng::CompRef<eng::SpriteRenderer>> ScrDigsE;
    eng::CompRef<eng::SpriteRenderer> Index;
    std::array<eng::Sprite, 3> IndexText; // won, lost, draw

    // The text handed to the share sheet for a match on stage stgNo with these counts and
    // the stage's opened-cell count after the merge.
    static std::string ShareText(int stgNo, int player, int computer, int openCount);

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "ResultMng"; }

  protected:
    void onCreated() override;
    void onDestroyed() override;
};

} // namespace game
