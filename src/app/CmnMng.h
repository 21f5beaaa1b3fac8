#pragma once
#include "platform/Component.h"
#include <string>

namespace game {

// App services: player identifier, start-up statistics, music default, start hand-over,
// review cadence, Android back key, quit clean-up, and the shared busy flag.
class CmnMng : public eng::Component {
public:
    static eng::CompRef<CmnMng> mng;
    static std::string UUID;
    static bool processFlag;
    static int InstCnt;
    static int InstWaitCnt;

    // The start hand-over (entered through DataMng::AdSetting).
    void StartHandOver();
    // Called each time the player confirms leaving a match from the in-match menu.
    void ReviewCadenceStep();

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "CmnMng"; }
};

} // namespace game
