#pragma once
#include "platform/Component.h"
#include "platform/Math.h"
#include <string>

namespace eng {

// A line or block of text (UTF-8, Japanese and English) inside its RectTransform,
// wrapped to the rectangle's width. "\n" breaks a line.
class UIText : public Component {
  public:
    enum class Align { Left, Center, Right };
    std::string text;
    int fontSize = 28; // canvas units
    bool bold = false;
    Color color{0.2f, 0.2f, 0.2f, 1};
    Align align = Align::Center;
    bool raycastTarget = false;
    // When set, the element's height follows its text (like a content size fitter).
    bool fitHeight = false;
    const char* typeName() const override { return "UIText"; }
};

} // namespace eng
