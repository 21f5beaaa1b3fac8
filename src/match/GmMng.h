#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Random.h"
#include "engine/Routine.h"
#include "engine/Sprite.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace game {

class BoxMng;

// The match controller: sets the match up, alternates the turns through the 64 cell checks,
// shows score and turn, handles passes, ends the match and runs the computer's move.
class GmMng : public eng::Component {
  public:
    using Rgba = std::array<std::uint8_t, 4>;

    // Shared match state, read by the result screen and stage select.
    static eng::ObjRef SelectScene;
    static std::array<int, 2> score;    // [0] the player's stones, [1] the computer's
    static std::vector<int> recOpenBox; // 64 end marks; empty until the first match ends
    static int stgNo;
    static bool turn; // true while it is the player's turn
    static bool pFlag;

    // Layout fields.
    eng::Template ResultScene;
    void (*PrepareResult)(eng::World&) = nullptr; // the result screen's pictures, ahead of it
    eng::ObjRef BrambleObj;
    std::vector<eng::Sprite> Brambles;
    eng::ObjRef InfoBoard;
    eng::CompRef<eng::SpriteRenderer> InfoText;
    std::array<eng::Sprite, 3> InfoSprite;
    eng::CompRef<eng::SpriteRenderer> TurnObj;
    std::array<eng::Sprite, 2> TurnSprite;
    eng::ObjRef BackImage;
    std::vector<eng::ObjRef> Boxes; // Boxes[i] is cell i
    std::string enemyBox;
    std::array<eng::ObjRef, 2> ScrObj;
    std::array<eng::Vec3, 2> ScrObjPosi{};
    std::vector<eng::CompRef<eng::SpriteRenderer>> ScrDigsP;
    std::vector<eng::CompRef<eng::SpriteRenderer>> ScrDigsE;
    std::vector<Rgba> colors; // [0] opened tint, [1] hint, [2] hint on an opened cell
    int setCnt = 0;
    int Lv = 1;
    std::array<std::array<int, 16>, 8> EvaluatN;
    std::array<std::array<int, 20>, 6> EvaluatH;

    GmMng();

    void Init();
    void SetCtr();
    void OpenCntCtr();
    // Resets every cell's colour, then turns the captures of the stone placed on `go`.
    void ColorCtr(eng::GameObject& go);

    // colors[i] as a renderer colour (channels / 255); white if the table is short.
    eng::Color color(std::size_t i) const;
    BoxMng* box(int i) const;

    // The computer's pick among the candidates (ascending cell numbers) at a level: the
    // shuffle as the move does it, then the first candidate in the level's table.
    int Pick(std::vector<int> candidates, int level, eng::Random& random) const;

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "GmMng"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onCreated() override;
    void onDestroyed() override;

  private:
    eng::TweenSystem::Id musicFade_ =
        0; // the end sequence's fade, while no result screen took over
    eng::Routine EndCtr();
    eng::Routine EnemyAI2();
    void showNotice(const eng::Sprite& pic);
};

} // namespace game
