#include "screens/CompMng.h"

namespace game {

int CompMng::No = 0;
bool CompMng::click = false;

void CompMng::resetStatics() {
    No = 0;
    click = false;
}

} // namespace game
