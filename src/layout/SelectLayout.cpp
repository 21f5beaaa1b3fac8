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

// The tile art is 2.5 x 2.9 units. A page's 8 tiles stand in 2 columns of 4 rows or 4 columns
// of 2 rows, whichever lets them be larger in the room the screen has, at most this scale.
constexpr eng::Vec2 kTileArt{2.5f, 2.9f};
constexpr float kTileMax = 0.8f;
constexpr float kTileGap = 0.16f;
constexpr float kSideMargin = 0.3f;

// The background art: 11.36 units tall, its heading band at the top (1.12). The wooden foot
// (1.24), which holds the back button, rests on the bottom edge of the view.
constexpr float kArtHalf = kArtHeight * 0.5f;
constexpr float kHeading = 1.12f;
constexpr float kFoot = 1.24f;

// Shows a picture while another renderer is switched off: the completion badge appears once
// the completion button's own (empty) picture goes.
class ShowWhenOff : public eng::Component {
  public:
    eng::CompRef<eng::SpriteRenderer> watched;
    const char* typeName() const override { return "ShowWhenOff"; }

  protected:
    bool wantsUpdate() const override { return true; }
    void onUpdate() override {
        auto* own = gameObject().get<eng::SpriteRenderer>();
        if (own && watched) own->setEnabled(!watched->enabled());
    }
};

void tile(eng::GameObject& page, int no, eng::Vec3 pos) {
    auto& res = *page.world().platform().resources;
    auto& t = page.addChild("Stage" + std::to_string(no));
    t.position = pos;
    picture(t, "tile_frame", kTileArt, kTile);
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

    // The stage number, on the picture's upper left corner.
    auto& number = t.addChild("StageNo");
    number.position = {-0.92f, 1.12f, -0.03f};
    picture(number, "tile_no_" + std::to_string(no), {0.6f, 0.6f}, kButton);

    // The completion button lies on the lower right of the picture, in front of the tile so
    // it gets the touch there, not the tile. Its own picture is empty: nothing shows it on a
    // stage still to complete. Once the stage is complete the button hides that picture and
    // takes touches, and the bright badge beneath shows. Its touch area is a thumb's at the
    // smallest tile scale.
    auto& comp = t.addChild("CompBtn" + std::to_string(no));
    comp.position = {0.52f, -0.5f, -0.1f};
    auto& own = picture(comp, "", {1.3f, 0.56f}, kButton);
    auto& col = comp.add<eng::BoxCollider2D>();
    col.size = {1.4f, 1.36f};
    col.setEnabled(false);
    auto& bright = t.addChild("CompImg" + std::to_string(no));
    bright.position = {0.52f, -0.5f, -0.02f};
    picture(bright, "btn_complete", {1.3f, 0.56f}, kButton).setEnabled(false);
    bright.add<ShowWhenOff>().watched = &own;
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
    auto& bg = picture(root, "", kArtSize, kBg);
    bg.sprite = mng.BackSprite[0];
    // The screen swallows touches meant for the screens beneath it.
    root.add<eng::BoxCollider2D>().size = {kArtWidth, 20.0f};

    // Two pages of eight tiles; where they stand is worked out from the screen's shape below.
    for (int p = 0; p < 2; ++p) {
        auto& page = root.addChild("Page" + std::to_string(p));
        page.position = {0, 0, -0.05f};
        for (int k = 0; k < 8; ++k)
            tile(page, p * 8 + k, {0, 0, 0});
        mng.SlctObj[static_cast<std::size_t>(p)] = &page;
    }

    auto button = [&](const char* name, const char* pic, eng::Vec2 pos) -> eng::GameObject& {
        auto& b = root.addChild(name);
        b.position = {pos.x, pos.y, -0.1f};
        picture(b, pic, {1.2f, 0.7f}, kButton);
        // A touch area a thumb can hit (44 CSS px on a 390 px wide phone).
        b.add<eng::BoxCollider2D>().size = {1.3f, 0.78f};
        auto& menu = b.add<game::SlctMenu>();
        menu.manage = &mng;
        menu.InstGmObj = eng::ObjRef(&root);
        return b;
    };
    mng.PageBtn[0] = &button("PrevBtn", "btn_prev", {-2.2f, -2.6f});
    mng.PageBtn[1] = &button("NextBtn", "btn_next", {2.2f, -2.6f});
    auto& foot = root.addChild("SelectFoot");
    foot.position = {0, 0, -0.02f};
    picture(foot, "select_foot", {6.6f, kFoot}, kBg + 1);
    button("BackBtn", "btn_back", {0, -3.7f}).add<eng::FocusHint>().cancel = true;

    // The art's heading belongs under the top edge (and margin): a screen shorter than the
    // art loses the art's foot, a taller one gets the heading's wood above it and the art's
    // sky carried on below it. The wooden foot with the back button rests on the bottom edge;
    // the page buttons stand on it, and the tiles take the room between heading and page
    // buttons, as large as it lets them.
    eng::placeBy(root, [](eng::GameObject& r) {
        const float half = halfViewHeight(r.world());
        const View v = view(r.world());
        auto child = [&r](const std::string& name) { return childNamed(r, name); };
        r.position.y = std::min(v.top, half) - kArtHalf;
        const float ry = r.position.y; // world y = local y + ry
        auto band = [&](const char* name, eng::Color color, float from, float to) {
            eng::GameObject* b = child(name);
            if (!(to > from + 0.005f)) {
                if (b) r.world().destroy(b);
                return;
            }
            if (!b) {
                b = &r.addChild(name);
                fill(*b, color, {6.6f, 1}, kBg - 1);
            }
            b->position = {0, (from + to) * 0.5f - ry, 0};
            if (auto* sr = b->get<eng::SpriteRenderer>()) sr->size = {6.6f, to - from};
        };
        // Each band reaches a little under its neighbour, so no seam shows.
        band("BandTop", eng::Color::fromBytes(120, 72, 32), ry + kArtHalf - 0.05f, half + 0.05f);
        // On a screen taller than the art the foot grows up to the art's lower edge.
        const float footTop = std::max(v.bottom + kFoot, ry - kArtHalf + 0.02f);
        band("BandBottom", eng::Color::fromBytes(110, 65, 28), -half - 0.05f, v.bottom + 0.05f);
        if (auto* o = child("SelectFoot")) {
            o->position.y = (v.bottom + footTop) * 0.5f - ry;
            if (auto* sr = o->get<eng::SpriteRenderer>()) sr->size = {6.6f, footTop - v.bottom};
        }
        if (auto* o = child("BackBtn")) o->position.y = (v.bottom + footTop) * 0.5f - ry;
        const float rowY = footTop + 0.55f;
        for (const char* name : {"PrevBtn", "NextBtn"})
            if (auto* o = child(name)) o->position.y = rowY - ry;

        const float top = ry + kArtHalf - kHeading - 0.18f, bottom = rowY + 0.5f;
        const float roomW = kArtWidth - 2 * kSideMargin, roomH = top - bottom;
        auto scaleFor = [&](int cols) {
            const int rows = 8 / cols;
            return std::min({kTileMax, (roomW - kTileGap * (cols - 1)) / (kTileArt.x * cols),
                             (roomH - kTileGap * (rows - 1)) / (kTileArt.y * rows)});
        };
        const int cols = scaleFor(2) >= scaleFor(4) ? 2 : 4;
        const int rows = 8 / cols;
        const float s = scaleFor(cols);
        const float stepX = kTileArt.x * s + kTileGap, stepY = kTileArt.y * s + kTileGap;
        const float midY = (top + bottom) * 0.5f;
        for (int p = 0; p < 2; ++p) {
            eng::GameObject* page = child("Page" + std::to_string(p));
            if (!page) continue;
            page->position.y = -ry; // the page's own y is the world's
            for (int k = 0; k < 8; ++k) {
                eng::GameObject* t = childNamed(*page, "Stage" + std::to_string(p * 8 + k));
                if (!t) continue;
                t->scale = {s, s, 1};
                t->position.x = (static_cast<float>(k % cols) - (cols - 1) * 0.5f) * stepX;
                t->position.y = midY - (static_cast<float>(k / cols) - (rows - 1) * 0.5f) * stepY;
            }
        }
    });

    // The layout starts on page 0.
    mng.SlctObj[1]->setActive(false);
    mng.PageBtn[0]->setActive(false);
}

} // namespace layout
