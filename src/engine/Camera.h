#pragma once
#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

// An orthographic camera looking along +z: smaller z is nearer to it.
class Camera : public Component {
  public:
    Camera() { ++live_; }
    ~Camera() override { --live_; }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    float orthographicSize = 5.68f; // half the visible height in world units
    Color background{0, 0, 0, 1};
    const char* typeName() const override { return "Camera"; }

    // How many cameras exist, in every world.
    static int live() { return live_; }

  private:
    static inline int live_ = 0;
};

} // namespace eng
