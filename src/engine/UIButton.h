#pragma once
#include "engine/Component.h"
#include <functional>
#include <string>

namespace eng {

// A UI button: a touch that begins and ends on its rectangle calls one bound function
// with a fixed text argument, as the layout set it ("start", "Retry" …).
class UIButton : public Component {
  public:
    std::function<void(const std::string&)> onClick;
    std::string argument;
    bool interactable = true;
    const char* typeName() const override { return "UIButton"; }
    void click() {
        if (onClick && interactable) {
            auto fn = onClick; // the handler may destroy this button's object
            fn(argument);
        }
    }
};

} // namespace eng
