#include "common/VoWebViewMng.h"

namespace game {

std::string VoWebViewMng::type;
std::string VoWebViewMng::title;
std::string VoWebViewMng::page;

void VoWebViewMng::resetStatics() {
    type.clear();
    title.clear();
    page.clear();
}

void VoWebViewMng::Init() {}

} // namespace game
