#pragma once
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Sprite.h"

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
