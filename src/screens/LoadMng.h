#pragma once
#include "platform/Component.h"

namespace game {

// The title screen.
class LoadMng : public eng::Component {
public:
    static eng::CompRef<LoadMng> mng;
    // Hides the loading text and shows the start button (called once by the start hand-over).
    void Init();
    static void resetStatics();
    const char* typeName() const override { return "LoadMng"; }
};

} // namespace game
