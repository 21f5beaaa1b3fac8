// Quitting never waits for the network: with the info server's (and the statistics') host
// lookup hanging, every way of quitting (the quit command, end of input, SIGTERM, and SIGINT
// as Ctrl+C sends it; headless and in the desktop window) ends the process promptly, after
// the quitting hooks ran and the store was written, and without running the exit handlers
// that would tear libcurl and OpenSSL down beside the live resolver thread. The lookup hangs
// in a preloaded getaddrinfo shim for 30 s; a run that waited for it would blow the 5 s
// bound, which only catches that fault (the real figure, a few milliseconds, is measured by
// hand).
#include "e2e/GameProcess.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kHangHost = "hang.invalid";
constexpr auto kQuitBound = 5s;

enum class How { QuitCommand, EndOfInput, Terminate, Interrupt };

struct QuitCase {
    const char* name;
    bool desktop;
    How how;
};

// The game started with the hanging lookup preloaded, its stdin and stdout on pipes.
class HangingGame {
  public:
    HangingGame(const std::string& dir, bool desktop)
        : mark_(dir + "/lookup-started"), exitMark_(dir + "/exit-handlers-ran") {
        std::ofstream(dir + "/config.json") << json{
            {"infoServerUrl", std::string("https://") + kHangHost},
            {"statisticsUrl", std::string("https://") + kHangHost +
                                  "/collect"}}.dump();
        std::vector<std::string> args = {REVERSI_BINARY, "--data-dir",         dir + "/data",
                                         "--config",     dir + "/config.json", "--dev-open",
                                         "3:10"};
        if (!desktop) args.insert(args.begin() + 1, "--headless");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            for (const char* drop : {"LD_PRELOAD=", "HANG_RESOLVER_",
                                     "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "ASAN_OPTIONS="})
                if (v.rfind(drop, 0) == 0) v.clear();
            if (!v.empty()) env.push_back(v);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0"); // the shim is preloaded before the runtime
        env.push_back(std::string("LD_PRELOAD=") + REVERSI_HANG_RESOLVER);
        env.push_back(std::string("HANG_RESOLVER_HOST=") + kHangHost);
        env.push_back("HANG_RESOLVER_SECONDS=30");
        env.push_back("HANG_RESOLVER_MARK=" + mark_);
        env.push_back("HANG_RESOLVER_EXIT_MARK=" + exitMark_);
        env.push_back("SDL_VIDEODRIVER=dummy"); // the desktop window without a display
        env.push_back("SDL_AUDIODRIVER=dummy");

        e2e::Child child = e2e::spawnWithPipes(args, &env);
        pid_ = child.pid;
        in_ = child.in;
        out_ = child.out;
    }
    ~HangingGame() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeInput();
        if (out_ >= 0) close(out_);
    }
    HangingGame(const HangingGame&) = delete;
    HangingGame& operator=(const HangingGame&) = delete;

    // One protocol line and its answer.
    json send(const std::string& line) {
        std::string l = line + "\n";
        if (write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return nullptr;
        std::optional<std::string> answer = e2e::readLine(out_, buffer_, 20000);
        return answer ? json::parse(*answer, nullptr, false) : json();
    }
    bool waitForLookup() {
        for (auto until = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
            if (fs::exists(mark_)) return true;
        return false;
    }
    void closeInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    void signal(int sig) { kill(pid_, sig); }
    // The process ran its exit handlers (with the resolver thread still in the lookup).
    bool ranExitHandlers() const { return fs::exists(exitMark_); }
    // Waits up to `bound` for the exit; the wait status, or nothing if it still runs.
    std::optional<int> waitExit(std::chrono::milliseconds bound, std::chrono::milliseconds& took) {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                return status;
            }
            if (std::chrono::steady_clock::now() - start > bound) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
    }

  private:
    std::string mark_;
    std::string exitMark_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QuitWithHangingLookup : public ::testing::TestWithParam<QuitCase> {};

} // namespace

TEST_P(QuitWithHangingLookup, EndsPromptlyAfterTheHooksAndTheStore) {
    const QuitCase& c = GetParam();
    std::string dir = e2e::makeTempDir();
    std::string data = dir + "/data";
    fs::create_directories(data);
    // Screenshots the quitting hooks delete; a stored identifier, so nothing writes the store
    // at start and the pre-opened cells stay unsaved until the store is flushed.
    for (const char* shot : {"/screenshotR.png", "/screenshotC.png"})
        std::ofstream(data + shot) << "png";
    std::ofstream(data + "/store.json") << R"({"ints":{},"texts":{"setUUIDmock":"x-1"}})";
    {
        HangingGame game(dir, c.desktop);
        if (!c.desktop) {
            json a = game.send(R"({"cmd":"advance","seconds":0.5})");
            ASSERT_EQ(a.value("ok", false), true) << a;
        }
        ASSERT_TRUE(game.waitForLookup()) << c.name << ": no lookup of the hanging host started";
        std::this_thread::sleep_for(100ms); // well inside the lookup
        switch (c.how) {
        case How::QuitCommand:
            EXPECT_EQ(game.send(R"({"cmd":"quit"})"), json({{"ok", true}})) << c.name;
            break;
        case How::EndOfInput:
            game.closeInput();
            break;
        case How::Terminate:
            game.signal(SIGTERM);
            break;
        case How::Interrupt: // Ctrl+C in the terminal that started it
            game.signal(SIGINT);
            break;
        }
        std::chrono::milliseconds took{};
        auto status = game.waitExit(kQuitBound, took);
        ASSERT_TRUE(status.has_value()) << c.name << ": still running after the quit";
        ASSERT_TRUE(WIFEXITED(*status)) << c.name << ": ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << c.name;
        RecordProperty(std::string(c.name) + "_quit_ms", static_cast<int>(took.count()));
        // Exit handlers would tear down libcurl and OpenSSL under the live resolver thread.
        EXPECT_FALSE(game.ranExitHandlers()) << c.name << ": exit handlers ran";
    }
    EXPECT_FALSE(fs::exists(data + "/screenshotR.png")) << c.name;
    EXPECT_FALSE(fs::exists(data + "/screenshotC.png")) << c.name;
    json store = json::parse(std::ifstream(data + "/store.json"), nullptr, false);
    ASSERT_TRUE(store.is_object()) << c.name;
    EXPECT_EQ(store["ints"].value("recOpenCnt3", -1), 10) << c.name;
    EXPECT_EQ(store["texts"].value("setUUIDmock", ""), "x-1") << c.name;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitWithHangingLookup,
                         ::testing::Values(QuitCase{"HeadlessQuitCommand", false, How::QuitCommand},
                                           QuitCase{"HeadlessEndOfInput", false, How::EndOfInput},
                                           QuitCase{"HeadlessSigterm", false, How::Terminate},
                                           QuitCase{"HeadlessSigint", false, How::Interrupt},
                                           QuitCase{"DesktopSigterm", true, How::Terminate},
                                           QuitCase{"DesktopSigint", true, How::Interrupt}),
                         [](const ::testing::TestParamInfo<QuitCase>& p) {
                             return std::string(p.param.name);
                         });
