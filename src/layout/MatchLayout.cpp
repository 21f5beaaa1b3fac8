#include "engine/AudioSource.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/FocusHint.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "match/BoxMng.h"
#include "match/GmMenu.h"
#include "match/GmMng.h"
#include "match/Opening.h"
#include <algorithm>
#include <memory>

namespace layout {

namespace {

// Drawing orders of the match screen: above stage select (100s), below the result (300s).
constexpr int kBg = 200, kBoard = 201, kPicture = 202, kTile = 203, kCell = 204, kHud = 205,
              kDigit = 206, kMenu = 207, kPanelDim = 220, kPanel = 221, kPanelBtn = 222;

// The board group (scores and turn sign above the board, the mascot and the notices below)
// is drawn around a board centred on y 0. It spans from the top of the score frames (4.05)
// to the foot of the mascot (-4.75).
constexpr float kBoardY = 0.0f;
constexpr float kCellSize = 0.7f;
constexpr float kGroupTop = 4.05f;
constexpr float kGroupBottom = -4.75f;
// The menu button hangs from the top right corner of the view. Touch areas are at least
// 0.76 units (76 logical px) in both directions: 44 CSS px on a 390 px wide phone, a thumb.
constexpr eng::Vec2 kMenuSize{1.2f, 0.72f};
constexpr float kThumb = 0.76f;

} // namespace

void MatchScene(eng::GameObject& root) {
    root.setName("MatchScene");
    root.position = {0, 0, -2};
    auto& res = *root.world().platform().resources;
    auto& gm = root.add<game::GmMng>();
    gm.ResultScene = ResultScene;
    gm.PrepareResult = PrepareResultPictures;
    // The colours multiply the cell's own picture, which is a stone or nothing: all three are
    // opaque and all but white, so a stone on a tinted cell stays white or black. What shows
    // an opened cell or a move hint is the tile beneath (below), which tells them apart by
    // these colours.
    gm.colors = {{255, 252, 244, 255}, {250, 255, 240, 255}, {255, 250, 236, 255}};

    // The background also stops touches from reaching stage select beneath.
    // On screens taller than the art it is scaled up evenly to fill the height; its sides are
    // only leaves and grass, so the little that falls off left and right is not missed.
    auto& bg = root.addChild("MatchBg");
    picture(bg, "match_bg", kArtSize, kBg);
    eng::placeBy(bg, [](eng::GameObject& o) {
        const float cover = coverScale(o.world());
        o.scale = {cover, cover, 1};
    });
    bg.add<eng::BoxCollider2D>().size = {kArtWidth, 20.0f};

    auto& frame = root.addChild("BoardFrame");
    frame.position = {0, kBoardY, -0.02f};
    picture(frame, "board_frame", {5.8f, 5.8f}, kBoard);

    auto& back = root.addChild("BackImage");
    back.position = {0, kBoardY, -0.04f};
    picture(back, "", {5.6f, 5.6f}, kPicture);
    gm.BackImage = &back;

    // Beneath every cell lies a tile of its own that never scales: a turning stone narrows
    // over it, never over the stage picture. Tiles reach a hair into their neighbours, so no
    // seam between two of them lets the picture through either.
    auto& tiles = root.addChild("Tiles");
    tiles.position = {0, kBoardY, -0.07f};
    const std::array<eng::Sprite, 4> tileLooks = {
        res.sprite("cell_tile"), res.sprite("cell_tile_hint"), res.sprite("cell_open"),
        res.sprite("cell_open_hint")};
    auto& board = root.addChild("Board");
    board.position = {0, kBoardY, -0.1f};
    std::array<game::BoxMng*, 64> cells{};
    eng::Sprite empty = res.sprite("cell_empty"), white = res.sprite("stone_white"),
                black = res.sprite("stone_black");
    for (int i = 0; i < 64; ++i) {
        int row = i / 8, col = i % 8;
        const eng::Vec3 at{(static_cast<float>(col) - 3.5f) * kCellSize,
                           (3.5f - static_cast<float>(row)) * kCellSize, 0};
        auto& tile = tiles.addChild("Tile" + std::to_string(i));
        tile.position = at;
        auto& tileSr = picture(tile, "cell_tile", {kCellSize + 0.012f, kCellSize + 0.012f}, kTile);
        auto& cell = board.addChild("Box" + std::to_string(i));
        cell.position = at;
        auto& sr = picture(cell, "", {kCellSize, kCellSize}, kCell);
        auto& col2d = cell.add<eng::BoxCollider2D>();
        // Keyboard play moves over the board cell by cell, also over cells that are not a
        // legal move now.
        auto& hint = cell.add<eng::FocusHint>();
        hint.grid = "Board";
        hint.row = row;
        hint.column = col;
        auto& se = cell.add<eng::AudioSource>();
        se.clip = "se_turn";
        auto& box = cell.add<game::BoxMng>();
        box.manage = &gm;
        box.OpenSound = &se;
        box.StnSprite = {empty, white, black};
        box.Tile = &tileSr;
        box.TileSprite = tileLooks;
        box.Stone = game::Opening::stoneAt(i);
        sr.sprite = box.StnSprite[static_cast<std::size_t>(box.Stone)];
        // The player opens the match; these are the only legal cells of the start.
        col2d.setEnabled(game::Opening::isOpeningCell(i));
        cells[static_cast<std::size_t>(i)] = &box;
        gm.Boxes.push_back(&cell);
    }
    for (auto* b : cells)
        b->first();

    // Scores: a frame each, with a digit group that moves right for two-digit counts.
    auto score = [&](const char* name, const char* frameName, float x, const char* digitsName,
                     std::vector<eng::CompRef<eng::SpriteRenderer>>& digs) -> eng::GameObject& {
        auto& f = root.addChild(name);
        f.position = {x, 3.55f, -0.05f};
        picture(f, frameName, {2.0f, 1.0f}, kHud);
        auto& g = f.addChild(digitsName);
        g.position = {0.35f, 0, 0};
        auto& units = g.addChild(std::string(digitsName) + "0");
        digs.push_back(&picture(units, "big_2", {0.4f, 0.6f}, kDigit));
        auto& tens = g.addChild(std::string(digitsName) + "1");
        tens.position = {-0.36f, 0, 0};
        digs.push_back(&picture(tens, "", {0.4f, 0.6f}, kDigit));
        return g;
    };
    gm.ScrObj[0] = &score("ScoreP", "score_frame_player", -2.15f, "ScrDigsP", gm.ScrDigsP);
    gm.ScrObj[1] = &score("ScoreE", "score_frame_cpu", 2.15f, "ScrDigsE", gm.ScrDigsE);

    auto& turnObj = root.addChild("TurnObj");
    turnObj.position = {0, 3.55f, -0.05f};
    turnObj.scale = {0.9f, 0.9f, 1};
    gm.TurnSprite = {res.sprite("turn_player"), res.sprite("turn_cpu")};
    auto& turnSr = picture(turnObj, "", {2.4f, 0.6f}, kHud);
    turnSr.sprite = gm.TurnSprite[0];
    gm.TurnObj = &turnSr;

    auto& bramble = root.addChild("BrambleObj");
    bramble.position = {0, -3.95f, -0.05f};
    for (int i = 0; i < 4; ++i)
        if (auto s = res.sprite("bramble_" + std::to_string(i))) gm.Brambles.push_back(s);
    picture(bramble, "", {1.6f, 1.6f}, kHud);
    gm.BrambleObj = &bramble;

    auto& info = root.addChild("InfoBoard");
    info.position = {0, -3.95f, -0.05f};
    info.setActive(false);
    gm.InfoSprite = {res.sprite("info_pass"), res.sprite("info_end"), res.sprite("info_final")};
    gm.InfoBoard = &info;
    gm.InfoText = &picture(info, "", {3.0f, 1.2f}, kHud);

    // The in-match menu. The panel lies in front of everything and swallows touches.
    auto& panel = root.addChild("MenuPanel");
    panel.position = {0, 0, -0.5f};
    auto& panelBg = picture(panel, "panel_bg", kArtSize, kPanelDim);
    eng::placeBy(panel, [&panelBg](eng::GameObject& o) {
        panelBg.size = {kArtWidth, kArtHeight * coverScale(o.world())};
    });
    panel.add<eng::BoxCollider2D>().size = {kArtWidth, 20.0f};
    auto& panelFrame = panel.addChild("PanelConfirm");
    picture(panelFrame, "panel_confirm", {4.8f, 3.0f}, kPanel);
    auto button = [&](eng::GameObject& parent, const char* name, const char* pic, eng::Vec3 pos,
                      eng::Vec2 size, int order, eng::GameObject& target) -> eng::GameObject& {
        auto& b = parent.addChild(name);
        b.position = pos;
        picture(b, pic, size, order);
        b.add<eng::BoxCollider2D>().size = {std::max(size.x, kThumb), std::max(size.y, kThumb)};
        b.add<game::GmMenu>().InstGmObj = &target;
        return b;
    };
    button(panel, "Yes", "btn_yes", {-1.05f, -0.75f, -0.1f}, {1.6f, 0.7f}, kPanelBtn, root);
    // Escape opens the menu, and on the menu it is "No" (stay in the match), where the
    // focus starts too.
    auto& noHint =
        button(panel, "No", "btn_no", {1.05f, -0.75f, -0.1f}, {1.6f, 0.7f}, kPanelBtn, panel)
            .add<eng::FocusHint>();
    noHint.cancel = true;
    noHint.first = true;
    auto menuYOf = [](const eng::World& world) {
        return view(world).top - kEdgeGap - kThumb * 0.5f;
    };
    auto& menu = button(root, "MenuBtn", "btn_menu", {2.6f, 0, -0.1f}, kMenuSize, kMenu, panel);
    eng::placeBy(menu, [menuYOf](eng::GameObject& o) { o.position.y = menuYOf(o.world()); });
    menu.add<eng::FocusHint>().cancel = true;
    panel.setActive(false);

    // The board group takes the height between the menu button's row and the bottom edge,
    // centred there; where that height cannot hold it (a 4:3 tablet) it is scaled down
    // evenly, so the whole board, the scores and the notices stay in view. A new shape
    // moves the group from the fit it has to the new one, so whatever moves within it (a
    // notice on its way in) keeps moving from where it is.
    struct GroupFit {
        float fit = 1, shift = 0;
    };
    auto group = std::make_shared<GroupFit>();
    eng::placeBy(root, [group, menuYOf](eng::GameObject& r) {
        const float roomTop = menuYOf(r.world()) - kThumb * 0.5f - 0.05f;
        const float roomBottom = view(r.world()).bottom + 0.05f;
        const float fit = std::min(1.0f, (roomTop - roomBottom) / (kGroupTop - kGroupBottom));
        const float shift = (roomTop + roomBottom) * 0.5f - (kGroupTop + kGroupBottom) * 0.5f * fit;
        const float k = fit / group->fit;
        for (const char* name : {"BoardFrame", "BackImage", "Tiles", "Board", "ScoreP", "ScoreE",
                                 "TurnObj", "BrambleObj", "InfoBoard"}) {
            for (auto& child : r.children()) {
                if (child->name() != name) continue;
                child->position.x *= k;
                child->position.y = (child->position.y - group->shift) * k + shift;
                child->scale.x *= k;
                child->scale.y *= k;
            }
        }
        *group = {fit, shift};
    });
}

} // namespace layout
