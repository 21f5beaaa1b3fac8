#include "screens/UiMng.h"
#include "platform/World.h"

namespace game {

eng::CompRef<UiMng> UiMng::mng;
std::vector<eng::Sprite> UiMng::bigNums;
std::vector<eng::Sprite> UiMng::smlNums;
int UiMng::targetWidth = 640;
float UiMng::DispS = 0;
float UiMng::screenH = 0;
float UiMng::scrnWidth = 0;
float UiMng::scrnHeight = 0;
int UiMng::addTop = 0;
int UiMng::addBot = 0;
bool UiMng::safeArea = false;

void UiMng::resetStatics() {
    mng = {};
    bigNums.clear();
    smlNums.clear();
    targetWidth = 640;
    DispS = screenH = scrnWidth = scrnHeight = 0;
    addTop = addBot = 0;
    safeArea = false;
}

void UiMng::registerState(eng::World& /*world*/) {}

void UiMng::created() { mng = this; }

void UiMng::UIControl() {}

} // namespace game
