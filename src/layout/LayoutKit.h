#pragma once
// Small helpers the screen layouts share.
#include "platform/SpriteRenderer.h"
#include "platform/World.h"
#include <string>

namespace layout {

// Adds a sprite renderer showing the named picture (none for an empty name) at a size in
// world units and a drawing order.
eng::SpriteRenderer& picture(eng::GameObject& obj, const std::string& name, eng::Vec2 size,
                             int order);

// Half the visible height in world units: the camera's size, or the art's 5.68 without one.
float halfViewHeight(const eng::World& world);

} // namespace layout
