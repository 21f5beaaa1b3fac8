#pragma once
#include "platform/Component.h"

namespace game {

// The completion picture view.
class CompMng : public eng::Component {
public:
    static int No;
    static bool click;
    static void resetStatics();
    const char* typeName() const override { return "CompMng"; }
};

} // namespace game
