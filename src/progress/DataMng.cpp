#include "progress/DataMng.h"
#include "app/CmnMng.h"
#include "platform/World.h"

namespace game {

eng::CompRef<DataMng> DataMng::mng;
eng::CompRef<eng::AudioSource> DataMng::mainBgm;
eng::ObjRef DataMng::mainBgmObj;
std::array<std::array<int, 64>, DataMng::stgCnt> DataMng::openPoint{};
std::optional<std::string> DataMng::Area;

void DataMng::resetStatics() {
    mng = {};
    mainBgm = {};
    mainBgmObj = {};
    openPoint = {};
    Area.reset();
}

void DataMng::registerState(eng::World& /*world*/) {}

void DataMng::created() {
    mng = this;
    mainBgm = gameObject().get<eng::AudioSource>();
    mainBgmObj = &gameObject();
}

void DataMng::AdSetting() {
    if (CmnMng::mng) CmnMng::mng->StartHandOver();
}

} // namespace game
