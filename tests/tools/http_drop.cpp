// Helper for the hung-lookup test, run with tests/tools/hang_resolver preloaded: it starts
// one request to a host whose name lookup hangs, waits until the lookup is under way, and
// then either drops the request (`drop`) or lets its own time-out end it (`timeout`), while
// calling poll() as the game's frame loop does. It prints the longest poll() in ms, whether
// the request ended (and how), and how long tearing the client down took.
//
//   http_drop drop|timeout URL MARK_FILE
#include "platform/CurlHttpClient.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "drop") != 0 && std::strcmp(argv[1], "timeout") != 0)) {
        std::fprintf(stderr, "usage: http_drop drop|timeout URL MARK_FILE\n");
        return 2;
    }
    const bool drop = std::strcmp(argv[1], "drop") == 0;
    eng::Log log(false);
    auto client = std::make_unique<eng::CurlHttpClient>(&log);
    auto request = client->get(argv[2], drop ? 60 : 1);
    long longestPoll = 0;
    auto frame = [&] {
        auto t = Clock::now();
        client->poll();
        longestPoll = std::max(longestPoll, msSince(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    };
    auto start = Clock::now();
    while (::access(argv[3], F_OK) != 0 && msSince(start) < 20000)
        frame();
    if (::access(argv[3], F_OK) != 0) {
        std::printf("no lookup started\n");
        return 1;
    }
    if (drop) request.reset(); // the game lets go of it: a cancel
    // Three seconds of frames: a dropped request goes at the next one, a timed-out one ends
    // with an error within its second.
    for (auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until;)
        frame();
    std::printf("longest poll %ld ms\n", longestPoll);
    if (request)
        std::printf("ended %s: %s\n", request->done ? "yes" : "no", request->error.c_str());
    std::printf("busy %s\n", client->busy() ? "yes" : "no");
    auto t = Clock::now();
    client.reset();
    std::printf("teardown %ld ms\n", msSince(t));
    std::fflush(stdout);
    return 0;
}
