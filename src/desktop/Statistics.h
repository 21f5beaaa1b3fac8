#pragma once
#include "engine/Services.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace eng {

class Log;

// The usage-statistics client of the desktop. With an address, every report (session
// start, screen view, session end, each with the app's name and version, the client id and
// the account) is posted as JSON by a worker thread from a small queue: the caller never
// waits, a full queue drops the report, a failed send drops it too (no retries). Without
// an address each report is only a log line. The address obeys the rules of every request
// of the game (https, or http to this machine only).
class StatisticsClient : public IStatistics {
  public:
    using ClientIdProvider = std::function<std::string()>;
    // Delivers one report body; returns false and fills error when it failed. Runs on the
    // worker thread.
    using Sender = std::function<bool(const std::string& body, std::string& error)>;
    static constexpr std::size_t defaultCapacity = 64;

    StatisticsClient(Log& log, std::string account, std::string url, ClientIdProvider clientId,
                     const std::string& caFile = "", std::size_t capacity = defaultCapacity);
    // With a sender of one's own instead of HTTP (tests, other transports).
    StatisticsClient(Log& log, std::string account, ClientIdProvider clientId, Sender sender,
                     std::size_t capacity = defaultCapacity);
    // Gives the worker a short, bounded time to send what is queued, then stops it.
    ~StatisticsClient() override;
    StatisticsClient(const StatisticsClient&) = delete;
    StatisticsClient& operator=(const StatisticsClient&) = delete;

    void setAppVersion(const std::string& version) override { appVersion_ = version; }
    void setAppName(const std::string& name) override { appName_ = name; }
    void sessionStart() override { report("sessionStart", ""); }
    void screenView(const std::string& name) override { report("screenView", name); }
    void sessionEnd() override { report("sessionEnd", ""); }

    bool sends() const { return state_ != nullptr; } // false: reports are only logged
    bool busy() const;                               // a report is queued or being sent
    std::uint64_t accepted() const;                  // reports taken into the queue
    std::uint64_t dropped() const;                   // refused because the queue was full
    std::uint64_t delivered() const;                 // sent successfully

    // The report body as sent.
    std::string reportBody(const std::string& event, const std::string& name) const;

    struct State; // shared with the worker thread; opaque

  private:
    void startWorker(Sender sender, std::size_t capacity);
    void report(const std::string& event, const std::string& name);
    void drainNotes();

    Log& log_;
    std::string account_;
    ClientIdProvider clientId_;
    std::string appName_;
    std::string appVersion_;
    std::shared_ptr<State> state_;
};

} // namespace eng
