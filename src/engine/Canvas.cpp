#include "engine/Canvas.h"

namespace eng {

float Canvas::scaleFactor(float screenW, float /*screenH*/) const {
    // Match the width: the game's screens are laid out for a fixed reference width.
    return referenceResolution.x > 0 ? screenW / referenceResolution.x : 1.0f;
}

Vec2 Canvas::canvasSize(float screenW, float screenH) const {
    float s = scaleFactor(screenW, screenH);
    return {screenW / s, screenH / s};
}

} // namespace eng
