/*
 * Runs the app as a request loop without a window: each non-empty line of standard input goes to
 * the automation, and its JSON answer leaves as one line on standard output. The loop ends at the
 * end of input, on a quit signal or when a quit is requested, and the app is then shut down.
 */
#include "platform/App.h"
#include "platform/Automation.h"
#include "platform/Drivers.h"
#include "platform/Platform.h"
#include "platform/QuitSignal.h"
#include <cerrno>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace eng {

namespace {

// Lines of standard input, read so that a quit signal also ends the wait for the next one.
class InputLines {
  public:
    // The next line without its newline; nothing at the end of input or on a quit signal.
    std::optional<std::string> next() {
        for (;;) {
            // Buffered lines go out before the signal check: one read of "a\nb\n" serves two calls
            // without another poll.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                return std::exchange(buffer_, {}); // a last line without a newline
            }
            if (QuitSignal::raised()) return std::nullopt;
            pollfd fds[2] = {{0, POLLIN, 0}, {QuitSignal::fd(), POLLIN, 0}};
            int ready = ::poll(fds, QuitSignal::fd() >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno != EINTR) {
                ended_ = true;
                continue;
            }
            // An interrupted wait starts over, so the signal check above runs again.
            if (ready <= 0 || QuitSignal::raised()) continue;
            // A hang-up or error must also reach read(), which reports it; skipping it would make
            // poll() return at once forever.
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[65536];
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0)
                ended_ = true;
            else
                buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

  private:
    std::string buffer_;
    bool ended_ = false;
};

} // namespace

int runHeadless(const AppIdentity& identity, const Options& options,
                std::unique_ptr<Platform> platform) {
    App app(identity, options, std::move(platform));
    app.start();
    Automation automation(app.world(), app.platform());
    InputLines input;
    bool quit = false;
    while (!quit) {
        std::optional<std::string> line = input.next();
        if (!line) break;
        if (line->empty()) continue;
        nlohmann::json answer = automation.handle(*line, quit);
        // Invalid UTF-8 is replaced instead of throwing, and the flush lets a client on a pipe see
        // the answer before it sends more.
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
        if (app.quitRequested()) quit = true;
    }
    app.shutdown();
    endNowIfNetworkBusy(app.platform(), 0);
    return 0;
}

} // namespace eng
