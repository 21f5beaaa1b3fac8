/*
 * Runs the game on an X display that belongs to one test and reads back what it draws. The
 * constructor starts Xvfb and learns the display number through a pipe; startGameOn then launches
 * the game with that name in its environment. shownWindowOf waits for the game's log before it
 * searches the display with windowOf, and pixelsOf copies the window found. Callers open their own
 * Display connection, and the PrivateDisplay object must outlive the game, because its destructor
 * stops the server.
 */
#include "e2e/PrivateDisplay.h"
#include "e2e/InfoServerProcess.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

namespace e2e {

PrivateDisplay::PrivateDisplay(const std::string& screen) {
    // Each early return leaves name_ empty and pid_ at -1, so the destructor has nothing to stop.
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen",       "0",          screen,
                                     "-nolisten",     "tcp"};
    // These pointers borrow the strings in args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // The loop below and the destructor both act only on a positive pid_, so a failed spawn has to
    // reset it.
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    // Xvfb writes the display number once it accepts clients.
    std::string got;
    char buf[16];
    // A blocking read could outlast the deadline. Without blocking, a read that brings nothing
    // just leads to the next 10 ms pause.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until &&
           got.find('\n') == std::string::npos) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fds[0]);
    // The newline proves the number is complete: "99" and a newline give ":99", while a cut-off
    // number leaves the name empty.
    if (got.find('\n') != std::string::npos) name_ = ":" + got.substr(0, got.find('\n'));
}

PrivateDisplay::~PrivateDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waits for the server to exit, so no zombie process is left.
        waitpid(pid_, nullptr, 0);
    }
}

Window windowOf(Display* dpy, int pid) {
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    // Only direct children of the root window are searched.
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands back format 32 items as unsigned longs, even where a long has 64 bits, hence
        // the cast. Type, count and format are requested so that a missing or odd property is
        // skipped.
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1 && format == 32 &&
            static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

int startGameOn(const PrivateDisplay& display, const std::string& config, const std::string& dir,
                const std::string& renderer, const std::string& log,
                const std::vector<std::string>& extra) {
    // These settings change the test's own environment, which the game inherits, and they stay set
    // after the call.
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus").c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::vector<std::string> args = {REVERSI_BINARY, "--config",   config,  "--data-dir",
                                     dir + "/data",  "--renderer", renderer};
    args.insert(args.end(), extra.begin(), extra.end());
    return spawnQuiet(args, log);
}

Window shownWindowOf(Display* dpy, int pid, const std::string& log) {
    using namespace std::chrono_literals;
    // The deadline is checked only while the line is absent.
    for (auto until = std::chrono::steady_clock::now() + 60s;
         readFile(log).find("Window shown after") == std::string::npos;
         std::this_thread::sleep_for(20ms))
        if (std::chrono::steady_clock::now() > until) return 0;
    Window w = 0;
    for (int i = 0; i < 200 && !w; ++i) {
        w = windowOf(dpy, pid);
        if (!w) std::this_thread::sleep_for(20ms);
    }
    return w;
}

std::vector<unsigned long> pixelsOf(Display* dpy, Window w) {
    std::vector<unsigned long> out;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return out;
    XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            out.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return out;
}

} // namespace e2e
