#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include <vector>

namespace game {

// A stage tile: the stage picture under 64 covers, the opened-cell count and the
// completion button; a touch starts a match on the stage.
class SlctStgMng : public eng::Component {
  public:
    int No = 0;
    eng::Template GameScene;
    std::vector<eng::CompRef<eng::SpriteRenderer>> boxes; // covers, cell order
    eng::ObjRef CompBtn;
    eng::ObjRef DigsObj;
    eng::Vec3 DigsObjPosi{};
    std::vector<eng::CompRef<eng::SpriteRenderer>> Digs; // units first

    // Brings covers, completion button and count up to date with the stage's progress.
    void Refresh();

    const char* typeName() const override { return "SlctStgMng"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onCreated() override;
    void onEnabled() override;
    void onTouchReleased() override;
};

} // namespace game
