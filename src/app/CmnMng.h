#pragma once
#include "engine/Component.h"
#include "engine/Device.h"
#include <string>
#include <vector>

namespace eng {
class World;
struct ShareOutcome;
} // namespace eng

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

    // One step of the cadence counter; true when this exit should ask for a review.
    static bool CadenceStep(int& count, int limit);
    // "And", "iOS" or "PC": the platform word of the statistics app name.
    static std::string platformWord(eng::PlatformKind kind);
    // The statistics app name for a platform and version.
    static std::string appName(eng::PlatformKind kind, const std::string& version);
    // Shows the desktop share sheet's last notice for a moment, if there is one.
    static void ShowShareNotice(eng::World& world);
    // What the player is told after a share no system sheet showed, in the player's
    // language; "" when there is nothing to tell.
    static std::string ShareWords(const eng::ShareOutcome& did, bool japanese);

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "CmnMng"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onCreated() override;
    void onEnabled() override;
    void onUpdate() override;
    void onQuitting() override;
    bool wantsUpdate() const override { return true; }

  private:
    void makeUUIDmock();
    void Analytics();
};

} // namespace game
