#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/FocusHint.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "screens/SlctMenu.h"
#include "screens/SlctMng.h"
#include "screens/SlctStgMng.h"
#include <algorithm>

namespace layout {

namespace {

// Drawing orders of stage select: below the match screen (200s).
constexpr int kBg = 100, kTile = 101, kPicture = 102, kCover = 103, kDigit = 104, kButton = 105;

// Tiles: 4 columns by 2 rows a page, drawn at 60 % of the tile art.
constexpr float kTileScale = 0.6f;
constexpr float kColumnStep = 1.58f;
constexpr float kRowY[2] = {1.0f, -1.0f};

// The background art: 11.36 units tall, its heading band at the top, a plain wooden band at
// the bottom (the same on both pages).
constexpr float kArtHalf = kArtHeight * 0.5f;
constexpr float kBottomBand = 1.24f;

void tile(eng::GameObject& page, int no, eng::Vec3 pos) {
    auto& res = *page.world().platform().resources;
    auto& t = page.addChild("Stage" + std::to_string(no));
    t.position = pos;
    t.scale = {kTileScale, kTileScale, 1};
    picture(t, "tile_frame", {2.5f, 2.9f}, kTile);
    t.add<eng::BoxCollider2D>();
    auto& stg = t.add<game::SlctStgMng>();
    stg.No = no;
    stg.GameScene = MatchScene;

    // The frame holds a 224 x 224 picture near its top and a band for the count below it.
    auto& pic = t.addChild("StagePicture");
    pic.position = {0, 0.2f, -0.01f};
    picture(pic, std::to_string(no), {2.24f, 2.24f}, kPicture);
    auto& covers = t.addChild("Covers");
    covers.position = {0, 0.2f, -0.02f};
    eng::Sprite cover = res.sprite("cell_cover");
    for (int i = 0; i < 64; ++i) {
        auto& c = covers.addChild("Cover" + std::to_string(i));
        c.position = {-0.98f + 0.28f * static_cast<float>(i % 8),
                      0.98f - 0.28f * static_cast<float>(i / 8), 0};
        auto& sr = picture(c, "", {0.285f, 0.285f}, kCover);
        sr.sprite = cover;
        stg.boxes.push_back(&sr);
    }

    auto& digs = t.addChild("DigsObj");
    digs.position = {-0.4f, -1.18f, -0.02f};
    auto& units = digs.addChild("Dig0");
    stg.Digs.push_back(&picture(units, "sml_0", {0.2f, 0.3f}, kDigit));
    auto& tens = digs.addChild("Dig1");
    tens.position = {-0.2f, 0, 0};
    stg.Digs.push_back(&picture(tens, "", {0.2f, 0.3f}, kDigit));
    stg.DigsObj = &digs;

    // The completion button: its own (dimmed) picture covers a bright one until the stage is
    // complete; then the dim cover goes and the button takes touches. It lies in front of the
    // tile so it gets the touch, not the tile.
    auto& bright = t.addChild("CompImg" + std::to_string(no));
    bright.position = {0.6f, -1.18f, -0.02f};
    picture(bright, "btn_complete", {0.9f, 0.4f}, kDigit);
    auto& comp = t.addChild("CompBtn" + std::to_string(no));
    comp.position = {0.6f, -1.18f, -0.1f};
    auto& dim = picture(comp, "btn_complete", {0.9f, 0.4f}, kButton);
    dim.color = {0.3f, 0.3f, 0.3f, 0.85f};
    auto& col = comp.add<eng::BoxCollider2D>();
    col.size = {0.9f, 0.4f};
    col.setEnabled(false);
    comp.add<game::SlctMenu>().InstGmObj = eng::Template(CompScene);
    stg.CompBtn = &comp;
}

} // namespace

void SelectScene(eng::GameObject& root) {
    root.setName("SelectScene");
    root.position = {0, 0, -1};
    auto& res = *root.world().platform().resources;
    auto& mng = root.add<game::SlctMng>();
    mng.BackSprite = {res.sprite("select_bg_0"), res.sprite("select_bg_1")};
    auto& bg = picture(root, "", {6.4f, 11.36f}, kBg);
    bg.sprite = mng.BackSprite[0];
    // The screen swallows touches meant for the screens beneath it.
    root.add<eng::BoxCollider2D>().size = {6.4f, 20.0f};

    // The heading is part of the art and belongs under the top edge. A screen shorter than
    // the art (640 x 960) shows its top and loses the bottom band: the screen moves up by the
    // difference and its content moves back down, so the tiles stay centred. A taller screen
    // shows the art whole with its heading under the top edge (and margin); the wood of the
    // heading fills the margin above it and the wood of the bottom band reaches down to the
    // bottom edge. Tiles and buttons go with the art.
    for (int p = 0; p < 2; ++p) {
        auto& page = root.addChild("Page" + std::to_string(p));
        page.position = {0, 0, -0.05f};
        for (int k = 0; k < 8; ++k) {
            float x = (static_cast<float>(k % 4) - 1.5f) * kColumnStep;
            tile(page, p * 8 + k, {x, kRowY[k / 4], 0});
        }
        mng.SlctObj[static_cast<std::size_t>(p)] = &page;
    }

    auto button = [&](const char* name, const char* pic, eng::Vec2 pos) -> eng::GameObject& {
        auto& b = root.addChild(name);
        b.position = {pos.x, pos.y, -0.1f};
        picture(b, pic, {1.2f, 0.7f}, kButton);
        b.add<eng::BoxCollider2D>();
        auto& menu = b.add<game::SlctMenu>();
        menu.manage = &mng;
        menu.InstGmObj = eng::ObjRef(&root);
        return b;
    };
    mng.PageBtn[0] = &button("PrevBtn", "btn_prev", {-2.2f, -2.6f});
    mng.PageBtn[1] = &button("NextBtn", "btn_next", {2.2f, -2.6f});
    button("BackBtn", "btn_back", {0, -3.7f}).add<eng::FocusHint>().cancel = true;

    // The heading is part of the art and belongs under the top edge. A screen shorter than
    // the art (640 x 960) shows its top and loses the bottom band: the screen moves up by the
    // difference and its content moves back down, so the tiles stay centred. A taller screen
    // shows the art whole with its heading under the top edge (and margin); the wood of the
    // heading fills the margin above it and the wood of the bottom band reaches down to the
    // bottom edge. Tiles and buttons go with the art.
    eng::placeBy(root, [](eng::GameObject& r) {
        const float half = halfViewHeight(r.world());
        const View v = view(r.world());
        auto child = [&r](const std::string& name) { return childNamed(r, name); };
        float contentY = 0;
        r.position.y = 0;
        const bool bands = !(half < kArtHalf) && half > kArtHalf + 0.005f;
        if (half < kArtHalf) {
            r.position.y = half - kArtHalf;
            contentY = -r.position.y;
        } else if (bands) {
            r.position.y = std::min(v.top, half) - kArtHalf;
        }
        auto band = [&](const char* name, eng::Color color, float from, float to) {
            eng::GameObject* b = child(name);
            if (!bands) {
                if (b) r.world().destroy(b);
                return;
            }
            if (!b) {
                b = &r.addChild(name);
                fill(*b, color, {6.6f, 1}, kBg - 1);
            }
            b->position = {0, (from + to) * 0.5f - r.position.y, 0};
            if (auto* sr = b->get<eng::SpriteRenderer>()) sr->size = {6.6f, to - from};
        };
        // Each band reaches a little under the art, so no seam shows.
        band("BandTop", eng::Color::fromBytes(120, 72, 32), r.position.y + kArtHalf - 0.05f,
             half + 0.05f);
        band("BandBottom", eng::Color::fromBytes(105, 62, 26), -half - 0.05f,
             r.position.y - kArtHalf + 0.05f);

        for (const char* page : {"Page0", "Page1"})
            if (auto* o = child(page)) o->position.y = contentY;
        for (const char* name : {"PrevBtn", "NextBtn"})
            if (auto* o = child(name)) o->position.y = -2.6f + contentY;
        // Back sits on the wooden band at the foot of the art where the band is in view, in
        // the middle of the wood between the band's top and the bottom edge (above its
        // margin).
        float backY = -3.7f;
        if (half >= kArtHalf) {
            const float bandTop = r.position.y - kArtHalf + kBottomBand;
            backY = (bandTop + v.bottom) * 0.5f - r.position.y;
        }
        if (auto* o = child("BackBtn")) o->position.y = backY + contentY;
    });

    // The layout starts on page 0.
    mng.SlctObj[1]->setActive(false);
    mng.PageBtn[0]->setActive(false);
}

} // namespace layout
