#pragma once
#include "platform/BoxCollider2D.h"
#include "platform/Canvas.h"
#include "platform/Component.h"
#include <string>

namespace game {

class VoWebViewMng;

// The maker's common module: start-up checks, notice panels, review request, tracking
// consent; owner of the page viewer. One instance for the whole run.
class Velmo : public eng::Component {
public:
    static eng::CompRef<Velmo> mng;
    static eng::CompRef<VoWebViewMng> webviewMng;
    static std::string AppID;
    static std::string Version;
    static std::string ReviewVer;
    static bool MaintenanceFlag;

    eng::CompRef<eng::Canvas> canvas;
    eng::CompRef<eng::BoxCollider2D> boxCollider;
    eng::ObjRef WebViewObj;
    std::string Bundle;
    std::string Path;
    int RequirePlayCount = 5;

    // Starts a new check chain.
    void Init();
    // One review opportunity.
    void RequestReview();

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "Velmo"; }
};

} // namespace game
