#pragma once
#include "engine/AudioSource.h"
#include "engine/BoxCollider2D.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Sprite.h"
#include "engine/SpriteRenderer.h"
#include <array>

namespace game {

class GmMng;

// One cell of the board: its stone, pictures, turning sound, touch area and, per direction,
// the cells beyond it up to the board edge. The rules walk these lists, never coordinates.
class BoxMng : public eng::Component {
  public:
    using Line = std::array<eng::CompRef<BoxMng>, 7>;

    eng::CompRef<GmMng> manage;
    int No = 0;
    int Stone = 0; // 0 empty, 1 the player's (white), 2 the computer's (black)
    eng::CompRef<eng::AudioSource> OpenSound;
    std::array<eng::Sprite, 3> StnSprite;
    Line jointBoxCT, jointBoxCB, jointBoxCL, jointBoxCR, jointBoxTL, jointBoxTR, jointBoxBL,
        jointBoxBR;
    std::array<Line, 8> jointBox; // rows in the order up, down, left, right, up-left, up-right,
                                  // down-left, down-right
    eng::CompRef<eng::SpriteRenderer> myRdr;
    eng::CompRef<eng::BoxCollider2D> myCol;
    float t = 0.5f;
    // What lies beneath the cell (layout): a tile of its own that never scales, and its four
    // looks: [0] covered, [1] covered with a move hint, [2] opened and shown as opened (the
    // stage picture shows through), [3] that with a move hint.
    eng::CompRef<eng::SpriteRenderer> Tile;
    std::array<eng::Sprite, 4> TileSprite;

    // Gives the tile the look of the cell as it stands: opened where the opened cells are
    // shown, a hint where the cell is empty and has a hint colour.
    void ShowTile();

    // Derives No and the eight direction lists from the cells' names and x positions
    // (siblings named "Box0".."Box63"). The board layout runs it once the cells stand.
    void first();

    // The check of this cell for the side to move; ends by reporting to the match controller.
    void InstCheck();
    // The computer's placement on this cell.
    void EnemyInst();
    // Turns the stones captured by the stone just placed here, then hands the turn back.
    void TurnCheck();
    // How many stones TurnCheck would turn for the side to move (told to a screen reader).
    int TurnCount() const;
    // The end marking of this cell.
    void LastOpenCheck();

    // True when stage progress says this cell's piece of the picture was opened before.
    bool opened() const;

    const char* typeName() const override { return "BoxMng"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onCreated() override;
    void onTouchReleased() override;

  private:
    eng::Routine StoneTurnCtr();
    eng::Routine Change();
    bool soundOn() const;
};

} // namespace game
