#pragma once
#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

// An orthographic camera looking along +z: smaller z is nearer to it.
class Camera : public Component {
  public:
    float orthographicSize = 5.68f; // half the visible height in world units
    Color background{0, 0, 0, 1};
    const char* typeName() const override { return "Camera"; }
};

} // namespace eng
