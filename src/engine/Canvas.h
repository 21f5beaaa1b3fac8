#pragma once
#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

// A screen-space UI layer drawn over the camera's view. Its scaler matches the screen
// width to the reference width, so one canvas unit is screen width / reference width pixels.
// Canvases with a higher sortOrder draw later and take touches first.
class Canvas : public Component {
  public:
    // Until set, and for a UI element outside any canvas.
    static constexpr Vec2 kDefaultReference{640, 960};
    Vec2 referenceResolution = kDefaultReference;
    int sortOrder = 0;
    const char* typeName() const override { return "Canvas"; }
    // Pixels per canvas unit, and the canvas size in canvas units, for a screen size.
    float scaleFactor(float screenW, float screenH) const;
    Vec2 canvasSize(float screenW, float screenH) const;
};

} // namespace eng
