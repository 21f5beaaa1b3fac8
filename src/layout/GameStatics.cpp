// The game's named statics: reset before every new world, so runs and tests stay
// independent, and registered for the automation protocol's "state" command.
#include "app/CmnMng.h"
#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "layout/Layouts.h"
#include "match/GmMng.h"
#include "progress/DataMng.h"
#include "screens/CompMng.h"
#include "screens/HowtoMng.h"
#include "screens/LoadMng.h"
#include "screens/ResultMng.h"
#include "screens/SlctMng.h"
#include "screens/UiMng.h"

namespace layout {

void resetGameStatics() {
    game::DataMng::resetStatics();
    game::UiMng::resetStatics();
    game::CmnMng::resetStatics();
    game::Velmo::resetStatics();
    game::VoWebViewMng::resetStatics();
    game::LoadMng::resetStatics();
    game::CompMng::resetStatics();
    game::HowtoMng::resetStatics();
    game::GmMng::resetStatics();
    game::ResultMng::resetStatics();
    game::SlctMng::resetStatics();
}

void registerGameState(eng::World& world) {
    game::DataMng::registerState(world);
    game::UiMng::registerState(world);
    game::CmnMng::registerState(world);
    game::LoadMng::registerState(world);
    game::CompMng::registerState(world);
    game::HowtoMng::registerState(world);
    game::Velmo::registerState(world);
    game::GmMng::registerState(world);
    game::ResultMng::registerState(world);
    game::SlctMng::registerState(world);
    game::VoWebViewMng::registerState(world);
}

} // namespace layout
