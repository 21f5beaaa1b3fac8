// A request whose name lookup hangs (a network that drops DNS packets; the lookup is held
// for 30 s by the preloaded hang_resolver) never freezes the frame loop: dropping it, or its
// own time-out, costs a poll() of a few milliseconds, and the client can be torn down at once.
// Without libcurl's quick exit, removing the handle waits for the resolver thread.
#include "e2e/GameProcess.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The numbers and words the helper printed, by the line's first words ("longest poll" ...).
std::map<std::string, std::string> runHelper(const std::string& mode, const std::string& dir,
                                             long& tookMs) {
    const std::string mark = dir + "/lookup-started";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("LD_PRELOAD=", 0) == 0 || v.rfind("HANG_RESOLVER_", 0) == 0 ||
            v.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    env.push_back(std::string("LD_PRELOAD=") + REVERSI_HANG_RESOLVER);
    env.push_back("HANG_RESOLVER_HOST=hang.invalid");
    env.push_back("HANG_RESOLVER_SECONDS=30");
    env.push_back("HANG_RESOLVER_MARK=" + mark);
    auto start = std::chrono::steady_clock::now();
    e2e::Child child =
        e2e::spawnWithPipes({REVERSI_HTTP_DROP, mode, "https://hang.invalid/x", mark}, &env);
    close(child.in);
    std::map<std::string, std::string> out;
    std::string buffer;
    while (auto line = e2e::readLine(child.out, buffer, 20000)) {
        // "longest poll 3 ms" -> {"longest poll": "3"}; "ended yes: why" -> {"ended": "yes"}
        const std::string& l = *line;
        long ms = 0;
        if (std::sscanf(l.c_str(), "longest poll %ld ms", &ms) == 1) {
            out["longest poll"] = std::to_string(ms);
        } else if (std::sscanf(l.c_str(), "teardown %ld ms", &ms) == 1) {
            out["teardown"] = std::to_string(ms);
        } else if (l.rfind("ended ", 0) == 0) {
            out["ended"] = l.substr(6, l.find(':') - 6);
        } else if (l.rfind("busy ", 0) == 0) {
            out["busy"] = l.substr(5);
        } else {
            out[l] = "";
        }
    }
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    tookMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    out["exit"] = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal";
    return out;
}

} // namespace

TEST(HungLookup, ADroppedOrTimedOutRequestNeverHoldsTheFrameLoop) {
    for (const char* mode : {"drop", "timeout"}) {
        SCOPED_TRACE(mode);
        std::string dir = e2e::makeTempDir();
        long took = 0;
        auto out = runHelper(mode, dir, took);
        ASSERT_EQ(out["exit"], "0") << "the helper did not finish";
        ASSERT_EQ(out.count("no lookup started"), 0u);
        ASSERT_TRUE(out.count("longest poll")) << "no poll figure";
        // A frame is 16 ms; a poll that waits for the resolver takes the lookup's 30 s.
        // The bounds leave room for a slow machine and still catch the wait.
        EXPECT_LT(std::stol(out["longest poll"]), 2000) << "a poll() waited for the lookup";
        EXPECT_LT(std::stol(out["teardown"]), 2000) << "tearing down waited for the lookup";
        EXPECT_EQ(out["busy"], "no") << "the request is still in flight";
        if (std::string(mode) == "timeout") {
            EXPECT_EQ(out["ended"], "yes") << "the time-out did not end the request";
        }
        EXPECT_LT(took, 20000) << "the helper waited for the lookup";
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}
