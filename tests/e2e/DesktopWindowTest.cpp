// The desktop window on a machine without a GPU (a private Xvfb display): it draws in
// software into the window's own surface, so no GL driver is ever mapped into the process,
// and the window is shown only after its first frame is drawn. Sound waits for the first
// sound, so the title has no mixer loaded either.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Xvfb on a display number it picks itself, so parallel tests never collide.
class PrivateDisplay {
  public:
    PrivateDisplay() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd,   "-screen", "0",
                                         "800x1200x24",   "-nolisten",  "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        char buf[16] = {};
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string got;
        while (pid_ > 0 && std::chrono::steady_clock::now() < until &&
               got.find('\n') == std::string::npos) {
            ssize_t n = read(fds[0], buf, sizeof buf - 1);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fds[0]);
        if (got.find('\n') != std::string::npos) display_ = ":" + got.substr(0, got.find('\n'));
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

bool waitForLine(const std::string& file, const std::string& text, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (e2e::readFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

#ifdef REVERSI_INFO_SERVER
TEST(DesktopWindow, WithoutAGpuItDrawsInSoftwareAndShowsOnlyADrawnWindow) {
    PrivateDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb";
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    std::string dir = e2e::makeTempDir();
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // No session bus to talk to, and none to start: SDL asks D-Bus about input methods, and
    // libdbus' autolaunch (without dbus-launch installed) leaks a buffer that the sanitizer
    // build would report at exit.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus").c_str(), 1);
    // However a GPU might look, this machine's only GL is the one Mesa runs on the CPU.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const std::string log = dir + "/log.txt";
    int pid = e2e::spawnQuiet({REVERSI_BINARY, "--config", server.config(), "--data-dir",
                               dir + "/data", "--renderer", "auto"},
                              log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForLine(log, "Window shown after", 60)) << e2e::readFile(log);
    const std::string text = e2e::readFile(log);
    EXPECT_NE(text.find("Drawing in software: "), std::string::npos) << text;
    EXPECT_LT(text.find("First frame after"), text.find("Window shown after"))
        << "the first frame is drawn before the window shows";
    std::string maps = e2e::readFile("/proc/" + std::to_string(pid) + "/maps");
    for (const char* gl : {"libGL", "libEGL", "libLLVM", "_dri.so"})
        EXPECT_EQ(maps.find(gl), std::string::npos) << gl << " is mapped";
    // The title plays no sound (music is on by default, but its loop starts after the
    // title), so nothing of the sound is loaded yet.
    EXPECT_EQ(maps.find("libSDL2_mixer"), std::string::npos) << "the mixer is mapped";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ends on SIGTERM";
    fs::remove_all(dir);
}
#endif
