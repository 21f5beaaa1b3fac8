/*
 * These tests check how StatisticsClient turns calls into JSON reports and delivers them from a
 * worker thread through a bounded queue. Most pass in a sender function or an address, make calls,
 * then let the client go out of scope so that queued reports are finished before results are read.
 * Whatever a sender or server handler touches is shared with another thread, so it is locked,
 * atomic, or read only once that thread is done.
 */
#include "desktop/Statistics.h"
#include "engine/CallLog.h"
#include "engine/Log.h"
#include "headless/RecordingStatistics.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

using eng::StatisticsClient;
using nlohmann::json;

// A sender that holds the worker inside its first send until the test lets go.
struct GatedSender {
    // Guards the three fields below, which the worker writes or reads inside the sender while the
    // test thread does the same.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    std::vector<std::string> bodies;

    // The returned function keeps a pointer to this object, so the gate must outlive the client.
    // While it waits the mutex is free, which lets the test inspect bodies. Once open is set,
    // later sends pass without waiting.
    StatisticsClient::Sender sender() {
        return [this](const std::string& body, std::string&) {
            std::unique_lock lock(m);
            bodies.push_back(body);
            entered = true;
            cv.notify_all();
            // Bounded so a broken test ends instead of hanging.
            cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
            return true;
        };
    }
    // A timeout is not reported here; the expectations that follow would fail instead.
    void waitEntered() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(Statistics, FullQueueDropsReportsAndNeverBlocksTheCaller) {
    GatedSender gate;
    eng::Log log(false);
    {
        StatisticsClient stats(
            log, "UA-1", [] { return std::string("client-1"); }, gate.sender(), 4);
        stats.setAppName("Reversi");
        stats.sessionStart();
        // Needed for exact counts: sessionStart has now left the queue, so all four places are
        // free for screen0 to screen3. Were it still queued, it could take one of them.
        gate.waitEntered(); // the worker is now stuck in the first send
        for (int i = 0; i < 20; ++i)
            stats.screenView("screen" + std::to_string(i));
        // Every call above returned while the sender was still closed.
        {
            // This lock needs its own block, because release() takes the same mutex and would
            // deadlock if it were still held.
            std::lock_guard lock(gate.m);
            EXPECT_FALSE(gate.open);
            EXPECT_EQ(gate.bodies.size(), 1u);
        }
        EXPECT_EQ(stats.accepted(), 5u); // the one being sent and four waiting
        // 21 calls in all: 5 accepted, and screen4 to screen19 dropped.
        EXPECT_EQ(stats.dropped(), 16u);
        gate.release();
    } // the destructor lets the four queued reports go out
    ASSERT_EQ(gate.bodies.size(), 5u);
    EXPECT_EQ(json::parse(gate.bodies[0])["event"], "sessionStart");
    for (int i = 0; i < 4; ++i) {
        // Body 0 is sessionStart, so screen i sits at i + 1.
        json b = json::parse(gate.bodies[static_cast<std::size_t>(i) + 1]);
        EXPECT_EQ(b["event"], "screenView");
        EXPECT_EQ(b["name"], "screen" + std::to_string(i)); // in order; the later ones dropped
    }
    bool loggedDrop = false;
    for (const auto& l : log.lines())
        loggedDrop = loggedDrop || l.find("dropp") != std::string::npos;
    EXPECT_TRUE(loggedDrop);
}

TEST(Statistics, FailedSendsAreDroppedAndLogged) {
    eng::Log log(false);
    // Raised on the worker thread, and declared outside the block so that it outlives the client.
    std::atomic<int> tries{0};
    {
        StatisticsClient stats(
            log, "UA-1", [] { return std::string("c"); },
            [&](const std::string&, std::string& error) {
                ++tries;
                error = "offline";
                return false;
            });
        stats.sessionStart();
        stats.sessionEnd();
    }
    EXPECT_EQ(tries.load(), 2); // each tried once, no retries
    int offline = 0;
    for (const auto& l : log.lines())
        offline += l.find("offline") != std::string::npos ? 1 : 0;
    // The text the sender puts in error reaches the log, once for each failed report.
    EXPECT_EQ(offline, 2);
}

TEST(Statistics, ReportsCarryAppClientAndAccount) {
    eng::Log log(false);
    StatisticsClient stats(log, "UA-000000-0", "", [] { return std::string("uuid-42"); });
    // The empty address turns sending off, but reportBody() still builds the full JSON.
    EXPECT_FALSE(stats.sends());
    stats.setAppName("ミニリバーシ");
    stats.setAppVersion("1.2.3");
    json view = json::parse(stats.reportBody("screenView", "Title"));
    EXPECT_EQ(view, (json{{"event", "screenView"},
                          {"name", "Title"},
                          {"appName", "ミニリバーシ"},
                          {"appVersion", "1.2.3"},
                          {"clientId", "uuid-42"},
                          {"account", "UA-000000-0"}}));
    // An empty name leaves the key out instead of sending an empty string.
    EXPECT_FALSE(json::parse(stats.reportBody("sessionStart", "")).contains("name"));
    // Without an address each report is one log line.
    stats.sessionStart();
    stats.screenView("Title");
    stats.sessionEnd();
    // Exactly three, so the setters and reportBody() log nothing themselves.
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST(Statistics, AddressesFollowTheRequestRules) {
    eng::Log log(false);
    // Plain http to a host that is not loopback is refused with a log line, while https is
    // accepted. No report is made here, so no client id function is given.
    StatisticsClient away(log, "UA", "http://example.invalid/collect", nullptr);
    EXPECT_FALSE(away.sends());
    EXPECT_FALSE(log.lines().empty());
    StatisticsClient secure(log, "UA", "https://example.invalid/collect", nullptr);
    EXPECT_TRUE(secure.sends());
}

TEST(Statistics, PostsJsonToALoopbackServer) {
    httplib::Server server;
    std::mutex m;
    std::condition_variable cv;
    std::vector<json> received;
    server.Post("/collect", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        // With exceptions turned off, a malformed body becomes a discarded value instead of
        // throwing inside the handler.
        received.push_back(json::parse(req.body, nullptr, false));
        res.set_content("{}", "application/json");
        cv.notify_all();
    });
    // Binding before the thread starts gives the port that the client's address needs.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    eng::Log log(false);
    {
        StatisticsClient stats(log, "UA-9", "http://127.0.0.1:" + std::to_string(port) + "/collect",
                               [] { return std::string("cid"); });
        ASSERT_TRUE(stats.sends());
        stats.setAppName("Reversi");
        stats.sessionStart();
        stats.screenView("Title");
        // Declared after stats, so it is released first when the block ends, and a handler that
        // needs the mutex is not held up while the client shuts down.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return received.size() >= 2; });
    }
    // Ends listen_after_bind(), without which join() would wait forever. After the join, received
    // can be read without the lock.
    server.stop();
    t.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["event"], "sessionStart");
    EXPECT_EQ(received[1]["name"], "Title");
    EXPECT_EQ(received[1]["clientId"], "cid");
    EXPECT_EQ(received[1]["account"], "UA-9");
}

TEST(Statistics, RecordingClientRecordsEachCall) {
    eng::CallLog calls;
    eng::RecordingStatistics stats(calls);
    stats.setAppName("Reversi");
    stats.setAppVersion("1.0.0");
    stats.sessionStart();
    stats.screenView("Title");
    stats.sessionEnd();
    // Five calls but three entries: the two setters are not recorded themselves, and their values
    // travel in the entries that follow.
    ASSERT_EQ(calls.calls().size(), 3u);
    EXPECT_EQ(calls.calls()[1], (json{{"type", "statistics"},
                                      {"call", "screenView"},
                                      {"name", "Title"},
                                      {"appName", "Reversi"},
                                      {"appVersion", "1.0.0"}}));
    EXPECT_EQ(calls.calls()[0]["call"], "sessionStart");
    EXPECT_EQ(calls.calls()[2]["call"], "sessionEnd");
}

} // namespace
