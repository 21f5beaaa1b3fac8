/*
 * Works out the collider's rectangle afresh on each call from the object's present position and
 * scale, so there is no stored copy to update when the object moves.
 */
#include "engine/BoxCollider2D.h"
#include "engine/GameObject.h"
#include "engine/SpriteRenderer.h"
#include <cmath>

namespace eng {

Rect BoxCollider2D::worldRect() const {
    const GameObject& o = gameObject();
    Vec3 ws = o.worldScale();
    Vec2 s{size.x * ws.x, size.y * ws.y};
    if (size.x == 0 && size.y == 0)
        if (auto* sr = o.get<SpriteRenderer>()) s = sr->drawSize();
    // A mirrored object has a negative scale: size 3 at scale -2 gives -6, and the rectangle needs
    // 6.
    s = {std::abs(s.x), std::abs(s.y)};
    Vec3 p = o.worldPosition();
    float cx = p.x + offset.x * ws.x, cy = p.y + offset.y * ws.y;
    return {cx - s.x * 0.5f, cy - s.y * 0.5f, s.x, s.y};
}

} // namespace eng
