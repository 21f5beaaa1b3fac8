#include "screens/LoadMng.h"

namespace game {

eng::CompRef<LoadMng> LoadMng::mng;

void LoadMng::resetStatics() { mng = {}; }

void LoadMng::Init() {}

} // namespace game
