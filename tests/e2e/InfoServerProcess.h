#pragma once
// The local info server on a free loopback port for the length of one test, and the wait
// that end-to-end tests use for answers that come in real time.
#include "e2e/GameProcess.h"
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class InfoServerProcess {
  public:
    // scenarioFile: a path, or "" for the server's own all-clear answers.
    explicit InfoServerProcess(const std::string& scenarioFile = "",
                               std::vector<std::string> extra = {});
    ~InfoServerProcess();
    InfoServerProcess(const InfoServerProcess&) = delete;
    InfoServerProcess& operator=(const InfoServerProcess&) = delete;

    int port() const { return port_; }
    // Everything the server logged (it runs with --log).
    std::string log() const;
    // Switches the answers while running.
    bool switchTo(const std::string& scenarioFile) const;
    // A config file pointing the game at this server; `extraSettings` is a JSON object's
    // inside ("\"supportMail\":\"a@b\"") added to it.
    std::string config(const std::string& scheme = "http", const std::string& host = "127.0.0.1",
                       const std::string& caFile = "", const std::string& extraSettings = "") const;
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    int pid_ = -1;
    int port_ = 0;
};

// The committed scenario files.
std::string scenarioPath(const std::string& name);

// Starts a program with its standard output discarded and its standard error written to
// errFile; the process id, or -1 if it cannot start.
int spawnQuiet(const std::vector<std::string>& args, const std::string& errFile);
// A whole file ("" if it cannot be read).
std::string readFile(const std::string& path);

// Requests run in real time while the game's clock is simulated: advance in small steps, with
// a short real pause each, until the condition holds. The bound is game time (90 s, at least
// 18 s of real time by the pauses): a loaded machine (or a sanitizer build) passes less game
// time per real second, so it only makes a test slower, and a start-up chain that never ends
// fails the test in seconds instead of keeping it waiting.
constexpr double kWaitGameSeconds = 90;
template <class F> bool waitFor(GameProcess& g, F&& cond, double gameSeconds = kWaitGameSeconds) {
    for (double waited = 0; waited < gameSeconds; waited += 0.05) {
        if (g.advance(0.05) < 0) return false; // the game no longer answers
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace e2e
