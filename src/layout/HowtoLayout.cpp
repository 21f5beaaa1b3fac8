#include "engine/BoxCollider2D.h"
#include "engine/FocusHint.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "screens/HowtoMenu.h"
#include "screens/HowtoMng.h"
#include <algorithm>
#include <string>

namespace layout {

namespace {

constexpr int kBgOrder = 20;
constexpr int kPageOrder = 21;
constexpr int kTopOrder = 22;

eng::GameObject& button(eng::GameObject& root, game::HowtoMng& mng, const char* name,
                        const char* picture, eng::Vec2 at) {
    auto& obj = root.addChild(name);
    obj.position = {at.x, at.y, -0.1f};
    layout::picture(obj, picture, {1.2f, 0.7f}, kTopOrder);
    // A touch area a thumb can hit (44 CSS px on a 390 px wide phone), a little larger than
    // the picture.
    obj.add<eng::BoxCollider2D>().size = {1.3f, 0.78f};
    auto& menu = obj.add<game::HowtoMenu>();
    menu.manage = &mng;
    menu.InstGmObj = &root;
    return obj;
}

} // namespace

// The how-to screen. Its origin is the top-left corner of the view (screen fitting moves it
// there through the first scene's "HowtoScenePos", below a tall screen's top margin); the
// title hangs from that corner, the page and its buttons below it. A view too short for the
// page (a 4:3 tablet) gets the page scaled down; a taller one gets page and buttons centred
// in the room under the title.
void HowtoScene(eng::GameObject& root) {
    root.setName("HowtoScene");
    eng::placeBy(root, [](eng::GameObject& r) {
        r.position = kHowtoPlace;
        if (auto* pos = r.world().find("HowtoScenePos")) r.position = pos->position;
    });

    // The forest of the start menu, dimmed and without its buttons, as an opaque backdrop
    // that also swallows the start menu's touches. It covers the whole view the way the start
    // menu's own forest does (resting on the bottom edge, any overflow on the right).
    auto& bg = root.addChild("HowtoBg");
    eng::placeBy(bg, [&root](eng::GameObject& o) {
        const float cover = coverScale(o.world());
        o.scale = {cover, cover, 1};
        o.position = {kArtWidth * 0.5f * cover,
                      -halfViewHeight(o.world()) + kArtHeight * 0.5f * cover - root.position.y, 0};
    });
    layout::picture(bg, "start_bg", kArtSize, kBgOrder).color = {0.45f, 0.5f, 0.45f, 1};
    bg.add<eng::BoxCollider2D>().size = {kArtWidth, 24.0f};

    // Below the title (down to 1.1 under the corner): the 7.0 high page, a gap of 0.2, the
    // 0.7 high button row, and a little room above the bottom edge.
    struct Fit {
        float fit, pageTop, buttonY;
    };
    auto fitOf = [&root]() {
        const View v = view(root.world());
        const float room = (root.position.y - v.bottom) - 1.1f;
        const float fit = std::clamp((room - 1.0f) / 7.0f, 0.5f, 1.0f);
        const float block = 7.0f * fit + 0.9f;
        const float pageTop = -1.1f - std::max(0.0f, (room - 0.1f - block) * 0.5f);
        return Fit{fit, pageTop, pageTop - 7.0f * fit - 0.55f};
    };

    auto& page = root.addChild("HowtoPage");
    eng::placeBy(page, [fitOf](eng::GameObject& o) {
        const Fit f = fitOf();
        o.position = {kArtWidth * 0.5f, f.pageTop - 3.5f * f.fit, 0};
        o.scale = {f.fit, f.fit, 1};
    });
    layout::picture(page, "howto_0", {5.6f, 7.0f}, kPageOrder);
    auto& mng = page.add<game::HowtoMng>();
    auto& res = *root.world().platform().resources;
    for (int i = 0; i < 4; ++i) {
        mng.TopSprite.push_back(res.sprite("howto_title_" + std::to_string(i)));
        mng.BackSprite.push_back(res.sprite("howto_" + std::to_string(i)));
    }

    // The title shares its row with the back button in the corner, apart from the page
    // buttons at the foot.
    auto& title = root.addChild("HowtoTitle");
    title.position = {3.75f, -0.6f, 0};
    mng.TopTitle = &layout::picture(title, "howto_title_0", {3.6f, 0.63f}, kTopOrder);

    auto onRow = [fitOf](eng::GameObject& o) { o.position.y = fitOf().buttonY; };
    auto& prev = button(root, mng, "PrevBtn", "btn_prev", {1.1f, 0});
    eng::placeBy(prev, onRow);
    prev.setActive(false); // page 0 has no previous page
    auto& back = button(root, mng, "BackBtn", "btn_back", {0.8f, -0.6f});
    back.add<eng::FocusHint>().cancel = true;
    auto& next = button(root, mng, "NextBtn", "btn_next", {5.3f, 0});
    eng::placeBy(next, onRow);
    mng.PageBtn = {&prev, &next};
}

} // namespace layout
