#pragma once
#include "engine/AppIdentity.h"
#include "engine/Options.h"
#include <chrono>
#include <memory>

namespace eng {

class Platform;

// The native drivers: thin loops around one App. Each makes the App from a built platform,
// runs until the game or the player ends it, shuts the App down and returns the exit code.

// The desktop window: SDL events in, frames out, asleep while the App is idle.
int runDesktop(const AppIdentity& identity, const Options& options,
               std::unique_ptr<Platform> platform, std::chrono::steady_clock::time_point started);

// Headless automation: one protocol line a line of standard input, answers on standard
// output; the protocol's own commands advance the simulated time.
int runHeadless(const AppIdentity& identity, const Options& options,
                std::unique_ptr<Platform> platform);

// Called by a native driver after App::shutdown(): when requests are still in flight the
// process ends at once with `code` (quitting never waits for the network); otherwise it
// returns and the driver tears down as usual.
void endNowIfNetworkBusy(Platform& platform, int code);

} // namespace eng
