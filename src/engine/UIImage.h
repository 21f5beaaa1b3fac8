#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Sprite.h"

namespace eng {

// A picture (or a plain colour when there is no sprite) filling its RectTransform.
class UIImage : public Component {
  public:
    Sprite sprite;
    Color color;
    bool raycastTarget = true; // blocks touches to what lies beneath it
    const char* typeName() const override { return "UIImage"; }
};

} // namespace eng
