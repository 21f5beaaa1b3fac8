#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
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
    // With fitHeight: the tallest the element may grow (0: no limit). A longer text is drawn
    // smaller, down to minFontSize, so it stays inside its box.
    float maxHeight = 0;
    int minFontSize = 12;
    // The size the text is drawn at: fontSize, or less where maxHeight asked for it.
    int shownFontSize() const { return shownFontSize_ > 0 ? shownFontSize_ : fontSize; }
    void setShownFontSize(int px) { shownFontSize_ = px; }
    const char* typeName() const override { return "UIText"; }

  private:
    friend class World;
    // The inputs and result of the last fitting, so an unchanged text is not laid out again
    // every frame.
    struct Fit {
        std::string text;
        float width = -1, scale = 0;
        int fontSize = 0, minFontSize = 0;
        float maxHeight = 0;
        bool bold = false;
        int shownPx = 0;
        float height = 0; // canvas units
    } fit_;
    int shownFontSize_ = 0;
};

} // namespace eng
