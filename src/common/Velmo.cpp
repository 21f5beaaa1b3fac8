#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "platform/World.h"

namespace game {

eng::CompRef<Velmo> Velmo::mng;
eng::CompRef<VoWebViewMng> Velmo::webviewMng;
std::string Velmo::AppID;
std::string Velmo::Version;
std::string Velmo::ReviewVer = "0.0.0";
bool Velmo::MaintenanceFlag = false;

void Velmo::resetStatics() {
    mng = {};
    webviewMng = {};
    AppID.clear();
    Version.clear();
    ReviewVer = "0.0.0";
    MaintenanceFlag = false;
}

void Velmo::registerState(eng::World& /*world*/) {}

void Velmo::Init() {}

void Velmo::RequestReview() {}

} // namespace game
