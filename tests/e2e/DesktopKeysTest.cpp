// The desktop window's own key mapping, with real key events from the X server (XTest) on a
// private Xvfb display: the keyboard tests of the automation protocol hand the game its keys
// directly and never reach the window's mapping of Tab, Shift+Tab and either Shift key.
// What the player sees is compared: the focus ring drawn around the title's buttons.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifdef REVERSI_HAVE_XTEST
// Last: Xlib's macros (None, Bool, Status) would clash with the names of the headers above.
// clang-format off
#include "e2e/PrivateDisplay.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on
#endif

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(REVERSI_INFO_SERVER) && defined(REVERSI_HAVE_XTEST)
namespace {

using Xvfb = e2e::PrivateDisplay;
using e2e::pixelsOf;

using Pixels = std::vector<unsigned long>;

// Polls the window until its pixels satisfy `wanted` (within 5 s); the last pixels seen.
Pixels waitForPixels(Display* dpy, Window w, const std::function<bool(const Pixels&)>& wanted,
                     bool& met) {
    Pixels now;
    met = false;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(30ms)) {
        now = pixelsOf(dpy, w);
        if (!now.empty() && wanted(now)) {
            met = true;
            return now;
        }
    }
    return now;
}

// The centre of the box around the pixels where two frames of `width` pixels a row differ.
std::pair<double, double> centreOfChange(const Pixels& a, const Pixels& b, int width) {
    int x0 = width, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        int x = static_cast<int>(i % static_cast<std::size_t>(width));
        int y = static_cast<int>(i / static_cast<std::size_t>(width));
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    if (x1 < 0) return {-1, -1};
    return {(x0 + x1) / 2.0, (y0 + y1) / 2.0};
}

// The title's stops in Tab order with their screen rectangles, from a headless run of the same
// screen size: the order itself is the focus model's (tested through the protocol); here it
// tells where the window must draw the ring.
std::vector<nlohmann::json> titleStops(const e2e::InfoServerProcess& server, int count) {
    e2e::GameProcess g({"--config", server.config(), "--screen", "640x1136"});
    std::vector<nlohmann::json> out;
    if (!e2e::waitFor(g, [&] {
            auto b = g.object("StartButton");
            return b.is_object() && b.value("active", false) && b.value("collider", false);
        }))
        return out;
    for (int i = 0; i < count; ++i) {
        g.send({{"cmd", "key"}, {"key", "tab"}});
        g.advance(0.05);
        for (const auto& o : g.scene())
            if (o.value("focused", false)) out.push_back(o);
    }
    return out;
}

// One key press and release from the X server, with a modifier held if asked.
void press(Display* dpy, KeySym key, KeySym modifier = NoSymbol) {
    if (modifier != NoSymbol) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, modifier), True, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), True, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), False, 0);
    if (modifier != NoSymbol) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, modifier), False, 0);
    XSync(dpy, False);
}

} // namespace

// The title's three stops (start, privacy, contact). Tab shows the ring, Tab moves it on in
// Tab order, Shift+Tab with the left and with the right Shift key moves it back: the window
// draws the ring around the stop the focus model puts it on.
TEST(DesktopKeys, TabAndShiftTabFromTheXServerMoveTheRingForwardsAndBack) {
    Xvfb display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb";
    e2e::InfoServerProcess server;
    ASSERT_GT(server.port(), 0);
    std::string dir = e2e::makeTempDir();
    const std::string log = dir + "/log.txt";
    int pid = e2e::startGameOn(display, server.config(), dir, "software", log);
    ASSERT_GT(pid, 0);
    Display* dpy = XOpenDisplay(display.name().c_str());
    ASSERT_NE(dpy, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor)) << "no XTest";
    Window w = e2e::shownWindowOf(dpy, pid, log);
    ASSERT_NE(w, 0u) << "no window of the game: " << e2e::readFile(log);
    // The keys go to the game's window, as after a click on it.
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    // The title settles once the local server's answers are in: the start button shows.
    std::this_thread::sleep_for(2s);
    bool met = false;
    Pixels last = pixelsOf(dpy, w);
    Pixels title = waitForPixels(
        dpy, w,
        [&](const Pixels& p) {
            bool same = p == last;
            last = p;
            return same;
        },
        met);
    ASSERT_TRUE(met) << "the title does not settle";

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &attributes));
    ASSERT_EQ(attributes.width, 640) << "the window is not at the size of the headless run";
    const std::vector<nlohmann::json> stops = titleStops(server, 3);
    ASSERT_EQ(stops.size(), 3u) << "the title's stops";

    // After each key the ring is drawn around stop `want`: the only change from the title
    // without a ring lies there.
    auto ringOn = [&](std::size_t want) {
        const auto& r = stops[want]["rect"];
        const double rx = r[0].get<double>(), ry = r[1].get<double>();
        const double rw = r[2].get<double>(), rh = r[3].get<double>();
        return [&, want, rx, ry, rw, rh](const Pixels& p) {
            auto [cx, cy] = centreOfChange(title, p, attributes.width);
            return std::abs(cx - (rx + rw / 2)) < rw / 4 && std::abs(cy - (ry + rh / 2)) < rh / 4;
        };
    };
    struct Step {
        KeySym modifier;
        std::size_t ringOn;
        const char* what;
    };
    const Step steps[] = {
        {NoSymbol, 0, "the first Tab shows the ring on the first stop"},
        {NoSymbol, 1, "Tab moves the ring to the next stop"},
        {NoSymbol, 2, "Tab moves the ring to the stop after"},
        {XK_Shift_L, 1, "left Shift+Tab moves the ring back one stop"},
        {XK_Shift_R, 0, "right Shift+Tab moves the ring back one stop"},
    };
    for (const Step& step : steps) {
        press(dpy, XK_Tab, step.modifier);
        waitForPixels(dpy, w, ringOn(step.ringOn), met);
        EXPECT_TRUE(met) << step.what << " (" << stops[step.ringOn]["name"] << ")";
    }
    XCloseDisplay(dpy);

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::readFile(log);
    fs::remove_all(dir);
}
#endif
