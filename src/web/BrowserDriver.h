#pragma once
#include "engine/AppIdentity.h"

namespace eng {

// Starts the game in the page: builds the platform from the page's services and the app
// shell around it, builds the first scene and hands the frames to the page (exported as
// web_frame and friends). Test mode (the page's ?automation=1, here --headless) runs on the
// simulated clock and answers automation lines instead. Returns at once; the page drives
// everything afterwards. Returns non-zero for flags that do not parse.
int startBrowser(const AppIdentity& identity, int argc, char** argv);

} // namespace eng
