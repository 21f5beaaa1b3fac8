#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/FocusHint.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "progress/SettingMenu.h"
#include "progress/SettingMng.h"
#include <algorithm>
#include <cmath>
#include <string>

namespace layout {

namespace {

constexpr int kBgOrder = 20;
constexpr int kMarkOrder = 21;
constexpr int kButtonOrder = 23;

// Rows of the background picture, in logical pixels from its top.
float rowY(float fromTop) {
    return (568.0f - fromTop) / 100.0f;
}

// One value button with what shows it selected beneath it: the chosen look of the same
// value (gold, its label as large as the others'), exactly the button's size and outline, so
// the button hides it until it hides its own picture for the chosen value.
eng::GameObject& valueButton(eng::GameObject& root, game::SettingMng& mng, const std::string& name,
                             const std::string& picture, int value, eng::Vec2 at, eng::Vec2 size) {
    auto& mark = root.addChild(name + "Mark");
    mark.position = {at.x, at.y, 0};
    layout::picture(mark, picture + "_on", size, kMarkOrder);

    auto& obj = root.addChild(name);
    obj.position = {at.x, at.y, -0.1f};
    layout::picture(obj, picture, size, kButtonOrder);
    // A touch area a thumb can hit (44 CSS px on a 390 px wide phone), a little taller than
    // the picture.
    obj.add<eng::BoxCollider2D>().size = {size.x, std::max(size.y, 0.86f)};
    // The values of one setting are one choice for a reader, the chosen one among them.
    obj.add<eng::FocusHint>().radio =
        name.substr(0, name.rfind("LvBtn", 0) == 0 ? 5 : name.find('-'));
    auto& menu = obj.add<game::SettingMenu>();
    menu.no = value;
    menu.manage = &mng;
    menu.InstGmObj = &root;
    return obj;
}

} // namespace

// The settings screen, laid over the start menu. Its background swallows touches so the
// start menu's buttons beneath stay out of reach.
void SettingScene(eng::GameObject& root) {
    root.setName("SettingScene");
    root.position = {0, 0, -1};
    auto& mng = root.add<game::SettingMng>();

    auto& bg = root.addChild("SettingBg");
    layout::picture(bg, "settings_bg", kArtSize, kBgOrder);
    bg.add<eng::BoxCollider2D>();

    for (int i = 0; i < 3; ++i) {
        auto& b = valueButton(root, mng, "LvBtn" + std::to_string(i), "btn_lv_" + std::to_string(i),
                              i, {-1.95f + 1.95f * static_cast<float>(i), rowY(270)}, {1.6f, 0.7f});
        mng.LvBtns.push_back(&b);
    }
    const struct {
        const char* group;
        const char* picture;
        float row;
        std::vector<eng::ObjRef>* buttons;
    } groups[] = {
        {"SetBtn0", "btn_save_", 500, &mng.SetBtns0},
        {"SetBtn1", "btn_put_", 720, &mng.SetBtns1},
        {"SetBtn2", "btn_open_", 940, &mng.SetBtns2},
    };
    for (const auto& g : groups) {
        for (int i = 0; i < 2; ++i) {
            auto& b = valueButton(root, mng, std::string(g.group) + "-" + std::to_string(i),
                                  g.picture + std::to_string(i), i,
                                  {i == 0 ? -1.3f : 1.3f, rowY(g.row)}, {2.2f, 0.7f});
            g.buttons->push_back(&b);
        }
    }

    // Back sits under the last group.
    auto& back = root.addChild("BackBtn");
    back.position = {2.35f, rowY(1082), -0.1f};
    layout::picture(back, "btn_back", {1.2f, 0.7f}, kButtonOrder);
    back.add<eng::BoxCollider2D>().size = {1.3f, 0.86f};
    back.add<eng::FocusHint>().cancel = true;
    auto& menu = back.add<game::SettingMenu>();
    menu.manage = &mng;
    menu.InstGmObj = &root;

    // The screen is drawn for the 640 x 1136 reference. A shorter view shows it whole,
    // scaled down (its headings are part of the background picture, so the buttons scale with
    // it), with the picture's edge colours carried on out to the sides. A taller view shows it
    // at full size with its heading under the top edge (and margin), the wood of the heading
    // above and the cream of the page below.
    eng::placeBy(root, [](eng::GameObject& r) {
        const float half = halfViewHeight(r.world());
        const View v = view(r.world());
        auto child = [&r](const std::string& name) { return childNamed(r, name); };
        auto drop = [&](const char* name) {
            if (eng::GameObject* o = child(name)) r.world().destroy(o);
        };
        const float fit = std::min(1.0f, 2.0f * half / kArtHeight);
        r.scale = {fit, fit, 1};
        r.position.y = 0;
        if (fit < 1.0f) {
            // The sides: the heading's wood (a gradient, then a dark rule) and the page's
            // cream (a gradient too) in strips, as the picture's own left and right edges
            // have them. Sized against the root's scale, so they reach the edges of the view.
            eng::GameObject* sides = child("SettingSides");
            if (!sides) {
                sides = &r.addChild("SettingSides");
                sides->add<eng::BoxCollider2D>();
                int strip = 0;
                auto strips = [&](float fromPx, float toPx, eng::Color top, eng::Color bottom,
                                  int n) {
                    for (int i = 0; i < n; ++i) {
                        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
                        const float a = fromPx + (toPx - fromPx) * static_cast<float>(i) /
                                                     static_cast<float>(n);
                        const float b = fromPx + (toPx - fromPx) * static_cast<float>(i + 1) /
                                                     static_cast<float>(n);
                        auto& o = sides->addChild("Strip" + std::to_string(strip++));
                        o.position = {0, rowY((a + b) * 0.5f), 0};
                        eng::Color c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                                     top.b + (bottom.b - top.b) * t, 1};
                        // A hair taller than its share, so no gap shows between strips.
                        fill(o, c, {1, (b - a) / 100.0f + 0.01f}, kBgOrder - 1);
                    }
                };
                strips(0, 104, eng::Color::fromBytes(126, 76, 34),
                       eng::Color::fromBytes(164, 102, 46), 26);
                strips(104, 112, eng::Color::fromBytes(74, 46, 23),
                       eng::Color::fromBytes(74, 46, 23), 1);
                strips(112, kArtPixels.y, eng::Color::fromBytes(232, 242, 209),
                       eng::Color::fromBytes(246, 238, 216), 16);
            }
            if (auto* col = sides->get<eng::BoxCollider2D>())
                col->size = {kArtWidth / fit, 2.0f * half / fit};
            for (auto& o : sides->children())
                if (auto* sr = o->get<eng::SpriteRenderer>()) sr->size.x = 6.6f / fit;
        } else {
            drop("SettingSides");
        }
        if (fit >= 1.0f && half > kArtHeight * 0.5f) {
            r.position.y = std::min(v.top, half) - kArtHeight * 0.5f;
            const float artTop = r.position.y + kArtHeight * 0.5f;
            const float artBottom = r.position.y - kArtHeight * 0.5f;
            auto band = [&](const char* name, eng::Color color, float from, float to) {
                eng::GameObject* b = child(name);
                if (!b) {
                    b = &r.addChild(name);
                    fill(*b, color, {6.6f, 1}, kBgOrder - 1);
                }
                b->position = {0, (from + to) * 0.5f - r.position.y, 0};
                if (auto* sr = b->get<eng::SpriteRenderer>()) sr->size = {6.6f, to - from};
            };
            // Each band reaches a little under the picture, so no seam shows.
            band("SettingTopBand", eng::Color::fromBytes(126, 76, 34), artTop - 0.05f,
                 half + 0.05f);
            band("SettingBottomBand", eng::Color::fromBytes(246, 238, 216), -half - 0.05f,
                 artBottom + 0.05f);
        } else {
            drop("SettingTopBand");
            drop("SettingBottomBand");
        }
        // The whole view, whatever the root's scale: no touch reaches the start menu beneath.
        if (eng::GameObject* cover = child("SettingBg"))
            if (auto* col = cover->get<eng::BoxCollider2D>())
                col->size = {kArtWidth / fit, 2.0f * (half + std::abs(r.position.y)) / fit + 1.0f};
    });
}

} // namespace layout
