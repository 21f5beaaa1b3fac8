#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "platform/BoxCollider2D.h"
#include "platform/Platform.h"
#include "platform/SpriteRenderer.h"
#include "screens/HowtoMenu.h"
#include "screens/HowtoMng.h"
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
    obj.add<eng::BoxCollider2D>();
    auto& menu = obj.add<game::HowtoMenu>();
    menu.manage = &mng;
    menu.InstGmObj = &root;
    return obj;
}

} // namespace

// The how-to screen. Its origin is the top-left corner of the view (screen fitting moves it
// there through the first scene's "HowtoScenePos", below a tall screen's top margin); the
// page, its title and the buttons hang from that corner so they fit a 960-high view.
void HowtoScene(eng::GameObject& root) {
    root.setName("HowtoScene");
    root.position = {-3.2f, 5.68f, -1};
    if (auto* pos = root.world().find("HowtoScenePos")) root.position = pos->position;

    // The forest of the start menu, dimmed and without its buttons, as an opaque backdrop
    // that also swallows the start menu's touches.
    auto& bg = root.addChild("HowtoBg");
    bg.position = {3.2f, -5.68f, 0};
    layout::picture(bg, "start_bg", {6.4f, 11.36f}, kBgOrder).color = {0.45f, 0.5f, 0.45f, 1};
    bg.add<eng::BoxCollider2D>().size = {6.4f, 24.0f};

    auto& page = root.addChild("HowtoPage");
    page.position = {3.2f, -4.6f, 0};
    layout::picture(page, "howto_0", {5.6f, 7.0f}, kPageOrder);
    auto& mng = page.add<game::HowtoMng>();
    auto& res = *root.world().platform().resources;
    for (int i = 0; i < 4; ++i) {
        mng.TopSprite.push_back(res.sprite("howto_title_" + std::to_string(i)));
        mng.BackSprite.push_back(res.sprite("howto_" + std::to_string(i)));
    }

    auto& title = root.addChild("HowtoTitle");
    title.position = {3.2f, -0.6f, 0};
    mng.TopTitle = &layout::picture(title, "howto_title_0", {4.0f, 0.7f}, kTopOrder);

    auto& prev = button(root, mng, "PrevBtn", "btn_prev", {1.1f, -8.85f});
    prev.setActive(false); // page 0 has no previous page
    button(root, mng, "BackBtn", "btn_back", {3.2f, -8.85f});
    auto& next = button(root, mng, "NextBtn", "btn_next", {5.3f, -8.85f});
    mng.PageBtn = {&prev, &next};
}

} // namespace layout
