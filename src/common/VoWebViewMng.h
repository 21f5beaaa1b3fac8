#pragma once
#include "platform/Component.h"
#include <string>

namespace game {

// The in-app page viewer on the maker's module.
class VoWebViewMng : public eng::Component {
public:
    static std::string type;
    static std::string title;
    static std::string page;

    // Lays the viewer out for the current screen.
    void Init();

    static void resetStatics();
    const char* typeName() const override { return "VoWebViewMng"; }
};

} // namespace game
