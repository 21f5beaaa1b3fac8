#pragma once
#include "Scenario.h"
#include "SiteFiles.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace infosrv {

// The request handling of the local info server: the four questions of the game's start-up
// checks, the pages its viewer opens, and the scenario switch for tests. Handlers run on
// the HTTP library's worker threads; the scenario is swapped as a whole under a lock.
class InfoServer {
  public:
    static constexpr std::size_t kMaxRequestBytes = 64u * 1024u;

    InfoServer(Scenario scenario, bool logRequests);

    // Routes every method and path of `server` to this object and sets its limits.
    void attach(httplib::Server& server);

    // Serves `site` for every path that the info API and its pages do not answer.
    void serveSite(SiteFiles site) { site_ = std::move(site); }

    // Wakes every delayed answer so that stopping the server does not wait for them.
    void shutdown();

    void setScenario(Scenario scenario);
    std::shared_ptr<const Scenario> scenario() const;

  private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void handleGetData(const httplib::Request& req, httplib::Response& res);
    void handleScenario(const httplib::Request& req, httplib::Response& res);
    void send(httplib::Response& res, Question q, const std::string& bundle);
    void logLine(const httplib::Request& req, const httplib::Response& res) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::shared_ptr<const Scenario> scenario_;
    bool logRequests_;
    std::optional<SiteFiles> site_;
};

// True for a numeric loopback address: 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool isLoopbackAddress(const std::string& address);

} // namespace infosrv
