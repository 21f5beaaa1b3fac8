// The desktop window on a machine without a GPU (a private Xvfb display): it draws in
// software into the window's own surface, so no GL driver is ever mapped into the process,
// and the window is shown only after its first frame is drawn. Sound waits for the first
// sound, so the title has no mixer loaded either.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
// Last: Xlib's macros (None, Bool, Status) would clash with the names of the headers above.
// clang-format off
#include "e2e/PrivateDisplay.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

namespace fs = std::filesystem;

namespace {

using e2e::pixelsOf;
using e2e::PrivateDisplay;
using e2e::shownWindowOf;
using e2e::startGameOn;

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
    const std::string log = dir + "/log.txt";
    int pid = startGameOn(display, server.config(), dir, "auto", log);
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

// Drawn in software, the frame is the window's own surface, which SDL frees and makes anew
// at every size change (on X11: shared memory, unmapped when let go). A storm of resizes from
// outside, some straight back to the start size, must never leave the game drawing into
// freed memory, and back at its size the window shows the same title as before.
TEST(DesktopWindow, ResizedBackAndForthItKeepsDrawingTheSameTitle) {
    PrivateDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb";
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    std::string dir = e2e::makeTempDir();
    const std::string log = dir + "/log.txt";
    int pid = startGameOn(display, server.config(), dir, "software", log);
    ASSERT_GT(pid, 0);
    Display* dpy = XOpenDisplay(display.name().c_str());
    ASSERT_NE(dpy, nullptr);
    Window w = shownWindowOf(dpy, pid, log);
    ASSERT_NE(w, 0u) << "no window of the game: " << e2e::readFile(log);
    XWindowAttributes start{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &start));
    // The title settles within a second of the window (its answers come from the local server).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<unsigned long> before = pixelsOf(dpy, w);
    ASSERT_FALSE(before.empty());

    std::mt19937 random(12345);
    for (int i = 0; i < 60; ++i) {
        bool back = i % 3 == 2;
        unsigned width = back ? static_cast<unsigned>(start.width) : 200 + random() % 700;
        unsigned height = back ? static_cast<unsigned>(start.height) : 300 + random() % 900;
        XResizeWindow(dpy, w, width, height);
        XFlush(dpy);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    }
    XResizeWindow(dpy, w, static_cast<unsigned>(start.width), static_cast<unsigned>(start.height));
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(kill(pid, 0), 0) << "the game is still running";
    std::vector<unsigned long> after = pixelsOf(dpy, w);
    ASSERT_EQ(after.size(), before.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        differ += after[i] != before[i];
    EXPECT_EQ(differ, 0u) << "pixels unlike the title before the resizes";
    XCloseDisplay(dpy);

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "ends cleanly on SIGTERM: " << e2e::readFile(log);
    fs::remove_all(dir);
}

// A display shorter than the game's window (a 1366x768 laptop): without a size asked for,
// the window takes the game's shape at the largest size that fits, and the game lays itself
// out for that size; an asked-for size is kept as it is.
TEST(DesktopWindow, OnASmallDisplayTheWindowFitsItAtTheGamesShape) {
    PrivateDisplay display("1366x768x24");
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb";
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    struct Case {
        std::vector<std::string> extra;
        int w, h;
    };
    // No window manager here: the usable area is the whole screen, less the title bar room.
    for (const Case& c : {Case{{}, 406, 720}, Case{{"--screen", "360x640"}, 360, 640}}) {
        std::string dir = e2e::makeTempDir();
        const std::string log = dir + "/log.txt";
        int pid = startGameOn(display, server.config(), dir, "software", log, c.extra);
        ASSERT_GT(pid, 0);
        Display* dpy = XOpenDisplay(display.name().c_str());
        ASSERT_NE(dpy, nullptr);
        Window w = shownWindowOf(dpy, pid, log);
        ASSERT_NE(w, 0u) << "no window of the game: " << e2e::readFile(log);
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
        EXPECT_EQ(a.width, c.w);
        EXPECT_EQ(a.height, c.h);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<unsigned long> px = pixelsOf(dpy, w);
        ASSERT_FALSE(px.empty());
        EXPECT_GT(std::count(px.begin(), px.end(), px.back()), 0);
        EXPECT_LT(static_cast<std::size_t>(std::count(px.begin(), px.end(), px.front())),
                  px.size() / 2)
            << "the title is drawn, not a blank window";
        XCloseDisplay(dpy);
        EXPECT_EQ(e2e::readFile(log).find("Window fitted to the display") != std::string::npos,
                  c.extra.empty());
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        fs::remove_all(dir);
    }
}
#endif
