#include "app/CmnMng.h"
#include "platform/World.h"
#include "screens/LoadMng.h"

namespace game {

eng::CompRef<CmnMng> CmnMng::mng;
std::string CmnMng::UUID;
bool CmnMng::processFlag = false;
int CmnMng::InstCnt = 0;
int CmnMng::InstWaitCnt = 0;

void CmnMng::resetStatics() {
    mng = {};
    UUID.clear();
    processFlag = false;
    InstCnt = 0;
    InstWaitCnt = 0;
}

void CmnMng::registerState(eng::World& /*world*/) {}

void CmnMng::StartHandOver() {
    InstWaitCnt = 2;
    if (LoadMng::mng) LoadMng::mng->Init();
}

void CmnMng::ReviewCadenceStep() {}

} // namespace game
