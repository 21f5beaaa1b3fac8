/*
 * Works out a sprite's drawn size from its own size or its picture, times the world scale.
 */
#include "engine/SpriteRenderer.h"
#include "engine/GameObject.h"

namespace eng {

Vec2 SpriteRenderer::drawSize() const {
    return drawSizeAt(gameObject().worldScale());
}

Vec2 SpriteRenderer::drawSizeAt(Vec3 ws) const {
    Vec2 s = size;
    // Both sides must be zero: 200 x 50 pixels then give 2 x 0.5 units.
    if (s.x == 0 && s.y == 0 && sprite)
        s = {static_cast<float>(sprite->width) / 100.0f,
             static_cast<float>(sprite->height) / 100.0f};
    return {s.x * ws.x, s.y * ws.y};
}

} // namespace eng
