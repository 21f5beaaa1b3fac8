/*
 * Keeps a quit request in two forms, a flag for checks and a pipe byte for poll(); nothing here
 * reads that byte back.
 */
#include "headless/QuitSignal.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace eng {

namespace {

volatile std::sig_atomic_t gRaised = 0;
int gPipe[2] = {-1, -1};

void onSignal(int) {
    // write() may change errno, which the interrupted code might be about to read.
    int saved = errno;
    gRaised = 1;
    if (gPipe[1] >= 0) {
        char c = 'q';
        [[maybe_unused]] ssize_t n = ::write(gPipe[1], &c, 1); // a full pipe is still readable
    }
    errno = saved;
}

} // namespace

bool QuitSignal::install() {
    if (gPipe[0] >= 0) return true;
    // Non-blocking, so a write to a full pipe fails instead of stalling the handler.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = ::sigaction(SIGTERM, &sa, nullptr) == 0;
    ok = ::sigaction(SIGINT, &sa, nullptr) == 0 && ok;
    return ok;
}

bool QuitSignal::raised() {
    return gRaised != 0;
}

int QuitSignal::fd() {
    return gPipe[0];
}

} // namespace eng
