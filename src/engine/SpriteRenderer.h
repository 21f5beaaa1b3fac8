#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Sprite.h"

namespace eng {

// Draws a sprite centred on its object in world space. The drawn size is `size` in world
// units times the object's world scale; a zero size takes the picture's pixels / 100.
class SpriteRenderer : public Component {
  public:
    Sprite sprite;
    Color color;
    int order = 0; // drawing order: higher draws later (in front); ties by depth, then tree order
    Vec2 size;

    const char* typeName() const override { return "SpriteRenderer"; }
    Vec2 drawSize() const;
    // The same for an object whose world scale is already known.
    Vec2 drawSizeAt(Vec3 worldScale) const;
};

} // namespace eng
