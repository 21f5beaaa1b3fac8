#include "engine/BoxCollider2D.h"
#include "engine/FocusHint.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "screens/CompMenu.h"
#include "screens/CompMng.h"

namespace layout {

namespace {

// Drawing orders: above stage select (100s), which the view lies over.
constexpr int kBgOrder = 180;
constexpr int kPictureOrder = 181;

// Every picture of the view starts transparent: the view fades in.
eng::SpriteRenderer& faded(eng::GameObject& obj, const std::string& name, eng::Vec2 size,
                           int order) {
    auto& sr = layout::picture(obj, name, size, order);
    sr.color.a = 0;
    return sr;
}

} // namespace

// The completion picture view, over stage select. The root is the picture: a touch on it
// closes the view; the backdrop around it only swallows touches.
void CompScene(eng::GameObject& root) {
    root.setName("CompScene");
    root.position = {0, 0.5f, -3};
    auto& mng = root.add<game::CompMng>();
    mng.Image = &faded(root, "", {5.6f, 5.6f}, kPictureOrder);
    root.add<eng::BoxCollider2D>();
    root.add<eng::FocusHint>().cancel = true; // Escape closes the view as a touch on it does

    auto& bg = root.addChild("CompBg");
    bg.position = {0, -0.5f, 0.05f};
    faded(bg, "panel_bg", {kArtWidth, 16.0f}, kBgOrder);
    bg.add<eng::BoxCollider2D>();

    auto& frame = root.addChild("CompFrame");
    faded(frame, "comp_frame", {6.0f, 6.0f}, kPictureOrder + 1);

    auto& share = root.addChild("ShareBtn");
    share.position = {0, -3.75f, -0.1f};
    faded(share, "btn_share", {2.4f, 0.8f}, kPictureOrder + 2);
    share.add<eng::BoxCollider2D>();
    share.add<game::CompMenu>();
}

} // namespace layout
