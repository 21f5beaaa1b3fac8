#pragma once

namespace eng {

// SIGTERM and SIGINT as a request to quit: the handler only notes the signal and makes fd()
// readable, so a loop waiting in poll() wakes up and quits the usual way (quitting hooks,
// store written).
class QuitSignal {
  public:
    // Installs the handlers; later calls do nothing. Returns false if they could not be.
    static bool install();
    static bool raised();
    // Readable once a signal came; -1 before install().
    static int fd();
};

} // namespace eng
