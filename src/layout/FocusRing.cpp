// The keyboard focus ring in the game's look: a gold band edged in bark ink with a cream
// inner line, like the gold plates of the buttons, with rounded corners.
#include "engine/Platform.h"
#include "engine/Renderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include <algorithm>
#include <array>
#include <cmath>

namespace layout {

namespace {

// Bands from the outside in, in logical pixels of the art's width (kArtPixels); the corner
// pictures (tools/assets/gen_assets.py, focus_ring) are drawn with the same ones.
struct Band {
    float from, to;
    eng::Color color;
};
const std::array<Band, 3> kBands = {{
    {0, 2, eng::Color::fromBytes(0x4a, 0x2e, 0x17)},
    {2, 6, eng::Color::fromBytes(0xf4, 0xb9, 0x42)},
    {6, 8, eng::Color::fromBytes(0xff, 0xf7, 0xe3)},
}};
constexpr float kThickness = 8;
constexpr float kCorner = 20; // the corner pictures' size

} // namespace

void focusRing(eng::World& world) {
    auto& res = *world.platform().resources;
    std::array<eng::Sprite, 4> corners = {res.sprite("focus_tl"), res.sprite("focus_tr"),
                                          res.sprite("focus_bl"), res.sprite("focus_br")};
    world.focus().ringPainter = [corners](eng::IRenderer& r, eng::Rect button) {
        // Whole pixels, so the straight bands meet the corner pictures without steps.
        const float s = static_cast<float>(r.width()) / kArtPixels.x;
        const float out = std::round(kThickness * s); // the ring lies just outside the button
        const float x0 = std::round(button.x) - out, y0 = std::round(button.y) - out;
        const float x1 = std::round(button.x + button.w) + out;
        const float y1 = std::round(button.y + button.h) + out;
        eng::Rect o{x0, y0, x1 - x0, y1 - y0};
        const float c = std::round(std::min({kCorner * s, o.w * 0.5f, o.h * 0.5f}));
        for (const Band& b : kBands) {
            const float t0 = std::round(b.from * s), t = std::round(b.to * s) - t0;
            r.fillRect({o.x + c, o.y + t0, o.w - 2 * c, t}, b.color);           // top
            r.fillRect({o.x + c, o.y + o.h - t0 - t, o.w - 2 * c, t}, b.color); // bottom
            r.fillRect({o.x + t0, o.y + c, t, o.h - 2 * c}, b.color);           // left
            r.fillRect({o.x + o.w - t0 - t, o.y + c, t, o.h - 2 * c}, b.color); // right
        }
        const eng::Color white = eng::Color::white();
        if (corners[0]) r.drawSprite(corners[0], {o.x, o.y, c, c}, white);
        if (corners[1]) r.drawSprite(corners[1], {o.x + o.w - c, o.y, c, c}, white);
        if (corners[2]) r.drawSprite(corners[2], {o.x, o.y + o.h - c, c, c}, white);
        if (corners[3]) r.drawSprite(corners[3], {o.x + o.w - c, o.y + o.h - c, c, c}, white);
    };
}

} // namespace layout
