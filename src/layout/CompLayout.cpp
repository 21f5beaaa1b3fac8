#include "layout/Layouts.h"
#include "platform/BoxCollider2D.h"
#include "platform/Platform.h"
#include "platform/SpriteRenderer.h"
#include "screens/CompMenu.h"
#include "screens/CompMng.h"

namespace layout {

namespace {

// Drawing orders: above stage select (100s), which the view lies over.
constexpr int kBgOrder = 180;
constexpr int kPictureOrder = 181;

eng::SpriteRenderer& sprite(eng::GameObject& obj, const char* picture, eng::Vec2 size, int order) {
    auto& sr = obj.add<eng::SpriteRenderer>();
    if (picture) sr.sprite = obj.world().platform().resources->sprite(picture);
    sr.size = size;
    sr.order = order;
    sr.color.a = 0; // the view fades in from transparent
    return sr;
}

} // namespace

// The completion picture view, over stage select. The root is the picture: a touch on it
// closes the view; the backdrop around it only swallows touches.
void CompScene(eng::GameObject& root) {
    root.setName("CompScene");
    root.position = {0, 0.5f, -3};
    auto& mng = root.add<game::CompMng>();
    mng.Image = &sprite(root, nullptr, {5.6f, 5.6f}, kPictureOrder);
    root.add<eng::BoxCollider2D>();

    auto& bg = root.addChild("CompBg");
    bg.position = {0, -0.5f, 0.05f};
    sprite(bg, "panel_bg", {6.4f, 16.0f}, kBgOrder);
    bg.add<eng::BoxCollider2D>();

    auto& frame = root.addChild("CompFrame");
    sprite(frame, "comp_frame", {6.0f, 6.0f}, kPictureOrder + 1);

    auto& share = root.addChild("ShareBtn");
    share.position = {0, -3.75f, -0.1f};
    sprite(share, "btn_share", {2.4f, 0.8f}, kPictureOrder + 2);
    share.add<eng::BoxCollider2D>();
    share.add<game::CompMenu>();
}

} // namespace layout
