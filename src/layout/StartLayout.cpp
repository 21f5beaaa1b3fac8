#include "engine/BoxCollider2D.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "screens/StartMenu.h"
#include "screens/StartMng.h"

namespace layout {

namespace {

// The start menu sits low in the draw order: every screen laid over it draws above.
constexpr int kBgOrder = -10;
constexpr int kButtonOrder = -9;

eng::GameObject& button(eng::GameObject& root, game::StartMng& mng, const char* name,
                        const char* picture, eng::Vec2 at, eng::Vec2 size,
                        eng::Template opens = {}) {
    auto& obj = root.addChild(name);
    obj.position = {at.x, at.y, 0};
    layout::picture(obj, picture, size, kButtonOrder);
    obj.add<eng::BoxCollider2D>();
    auto& menu = obj.add<game::StartMenu>();
    menu.startMng = &mng;
    menu.InstGameObj = std::move(opens);
    return obj;
}

} // namespace

// The start menu. Its origin sits one unit above the bottom of the 640 x 1136 reference
// view (screen fitting may lift it on short screens, through the first scene's
// "StartScenePos"); the menu's buttons are placed from there. The sound switch belongs to
// the top right corner of the view and the background to the whole view.
void StartScene(eng::GameObject& root) {
    root.setName("StartScene");
    eng::placeBy(root, [](eng::GameObject& r) {
        r.position = {0, -4.68f, 0};
        if (auto* pos = r.world().find("StartScenePos")) r.position = pos->position;
    });
    auto& mng = root.add<game::StartMng>();

    // The forest rests on the bottom edge. A taller view gets it scaled up evenly to fill the
    // height; what then falls off goes on the right (trees and mushrooms), so the mascot at
    // the bottom left stays whole. A shorter view loses some sky at the top.
    auto& bg = root.addChild("StartBg");
    eng::placeBy(bg, [&root](eng::GameObject& b) {
        const float half = halfViewHeight(b.world());
        const float cover = coverScale(b.world());
        b.scale = {cover, cover, 1};
        b.position = {kArtWidth * 0.5f * (cover - 1.0f),
                      -half + kArtHeight * 0.5f * cover - root.position.y, 0};
    });
    layout::picture(bg, "start_bg", kArtSize, kBgOrder);

    auto& sound = button(root, mng, "SoundBtn", "btn_sound", {2.45f, 0}, {0.9f, 0.9f});
    eng::placeBy(sound, [&root](eng::GameObject& b) {
        const View v = view(b.world());
        b.position.y = v.top - kEdgeGap - 0.45f - root.position.y;
    });
    auto& mark = sound.addChild("SoundOff");
    mng.SoundBtn = &layout::picture(mark, "mark_sound_off", {0.9f, 0.9f}, kButtonOrder + 1);

    button(root, mng, "StartBtn", "btn_stages", {0, 5.6f}, {3.6f, 1.0f}, SelectScene);
    button(root, mng, "HowtoBtn", "btn_howto", {0, 4.35f}, {3.6f, 1.0f}, HowtoScene);
    button(root, mng, "SettingBtn", "btn_settings", {0, 3.1f}, {3.6f, 1.0f}, SettingScene);
    // The two link buttons: one size, side by side with a small gap, the pair centred on the
    // column above.
    button(root, mng, "VelmoBtn", "btn_applist", {-1.3f, 1.85f}, {2.4f, 0.8f});
    button(root, mng, "BrambleBtn", "btn_character", {1.3f, 1.85f}, {2.4f, 0.8f});
}

} // namespace layout
