#pragma once
#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

// The rectangle of a UI element: anchors as fractions of the parent's rectangle, a pivot,
// an anchored position (the pivot's offset from the anchor point) and a size adjustment
// (sizeDelta) added to the size the anchors give. Units are canvas units, y up.
class RectTransform : public Component {
  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition;
    Vec2 sizeDelta{100, 100};

    const char* typeName() const override { return "RectTransform"; }
    // The rectangle in canvas units (lower-left origin of the canvas), scale applied.
    Rect canvasRect() const;
    // Size of the rectangle without scale.
    Vec2 rectSize() const;
    // The canvas this element draws on, or nullptr.
    class Canvas* canvas() const;

    static RectTransform& stretch(class GameObject& obj); // full-parent rectangle
};

} // namespace eng
