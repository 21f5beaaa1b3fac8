#include "engine/App.h"
#include "engine/Automation.h"
#include "engine/Drivers.h"
#include "engine/Platform.h"
#include "headless/QuitSignal.h"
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
    // A line longer than the protocol's limit keeps only its first kMaxLineBytes + 1 bytes
    // (enough for the answer to say it was too long); the rest is read and dropped, so a
    // huge line costs no memory.
    std::optional<std::string> next() {
        for (;;) {
            if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                scanned_ = 0;
                if (overlong_) line.resize(kKeep); // its start was kept, the rest dropped
                overlong_ = false;
                return line;
            }
            scanned_ = buffer_.size();
            if (buffer_.size() > kKeep) {
                buffer_.resize(kKeep);
                scanned_ = kKeep;
                overlong_ = true;
            }
            if (ended_) {
                if (buffer_.empty() && !overlong_) return std::nullopt;
                overlong_ = false;
                scanned_ = 0;
                return std::exchange(buffer_, {}); // a last line without a newline
            }
            if (QuitSignal::raised()) return std::nullopt;
            pollfd fds[2] = {{0, POLLIN, 0}, {QuitSignal::fd(), POLLIN, 0}};
            int ready = ::poll(fds, QuitSignal::fd() >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno != EINTR) {
                ended_ = true;
                continue;
            }
            if (ready <= 0 || QuitSignal::raised()) continue;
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
    static constexpr std::size_t kKeep = Automation::kMaxLineBytes + 1;
    std::string buffer_;
    std::size_t scanned_ = 0; // bytes of buffer_ known to hold no newline
    bool overlong_ = false;   // buffer_ holds the kept start of a line that went on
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
        nlohmann::json answer = automation.handle(*line, quit);
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
        if (app.quitRequested()) quit = true;
    }
    app.shutdown();
    endNowIfNetworkBusy(app.platform(), 0);
    return 0;
}

} // namespace eng
