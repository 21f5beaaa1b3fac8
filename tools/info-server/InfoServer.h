#pragma once
#include "HttpServer.h"
#include "Scenario.h"
#include "SiteFiles.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace infosrv {

// The request handling of the local info server: the four questions of the game's start-up
// checks, the pages its viewer opens, and the scenario switch for tests. It runs on the HTTP
// server's one thread and never blocks it: a scenario's delay is handed back to the server,
// which holds the answer on a timer. The scenario is swapped as a whole under a lock.
class InfoServer {
  public:
    static constexpr std::size_t kMaxRequestBytes = 64u * 1024u;

    InfoServer(Scenario scenario, bool logRequests);

    // Answers one request (every method and path comes here).
    void handle(const httplib::Request& req, httplib::Response& res, ResponseExtras& extras);

    // Serves `site` for every path that the info API and its pages do not answer.
    void serveSite(SiteFiles site) { site_ = std::move(site); }

    // The origins a page of this server has (scheme, loopback names, port): the only
    // origins besides none from which the scenario may be switched.
    void setOwnOrigins(const std::string& scheme, const std::string& host, int port);

    // The operator mode: no /__scenario, and a log line per request without form bodies or
    // queries (they are the players' own).
    void setOperatorMode(bool on) { operatorMode_ = on; }

    void setScenario(Scenario scenario);
    std::shared_ptr<const Scenario> scenario() const;

  private:
    void route(const httplib::Request& req, httplib::Response& res, ResponseExtras& extras);
    void handleGetData(const httplib::Request& req, httplib::Response& res, ResponseExtras& extras);
    void handleScenario(const httplib::Request& req, httplib::Response& res);
    void send(httplib::Response& res, ResponseExtras& extras, Question q,
              const std::string& bundle);
    void logLine(const httplib::Request& req, const httplib::Response& res,
                 const ResponseExtras& extras) const;

    // The last large answer to each question, while a connection still sends it.
    struct SharedReply {
        std::shared_ptr<const Scenario> scenario;
        std::string bundle;
        std::weak_ptr<const Reply> reply;
    };
    std::array<SharedReply, kQuestionCount> shared_;

    mutable std::mutex mutex_;
    std::vector<std::string> ownOrigins_;
    std::shared_ptr<const Scenario> scenario_;
    bool logRequests_;
    bool operatorMode_ = false;
    std::optional<SiteFiles> site_;
};

// True for a numeric loopback address: 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool isLoopbackAddress(const std::string& address);

} // namespace infosrv
