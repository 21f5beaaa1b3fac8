#pragma once
#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

// A touch area in world space, centred on its object plus `offset`. A zero size takes the
// drawn size of the object's sprite renderer. A touch that begins and ends on the same
// enabled collider calls onTouchReleased() on every behaviour of its object.
class BoxCollider2D : public Component {
  public:
    Vec2 size;
    Vec2 offset;
    const char* typeName() const override { return "BoxCollider2D"; }
    // The world-space rectangle (lower-left origin) the collider covers now.
    Rect worldRect() const;
};

} // namespace eng
