/*
 * Starts an X server as a child process, learns its display number through a pipe, and searches
 * that display's windows for one belonging to a given process. The constructor spawns the server
 * and polls the pipe until a whole line arrives; the destructor stops the child even if no name
 * was ever read. The window search keeps no state and works on a connection the caller has opened.
 */
#include "e2e/PrivateDisplay.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
// clang-format off
#include <X11/Xatom.h>
// clang-format on

extern char** environ;

namespace e2e {

PrivateDisplay::PrivateDisplay(const std::string& screen) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen",       "0",          screen,
                                     "-nolisten",     "tcp"};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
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
    std::string got;
    char buf[16];
    // Without this, a silent server would block read() and the deadline would never be checked.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until &&
           got.find('\n') == std::string::npos) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fds[0]);
    // The newline proves the number is complete: "99\n" gives ":99", while a lone "9" leaves the
    // name empty.
    if (got.find('\n') != std::string::npos) name_ = ":" + got.substr(0, got.find('\n'));
}

PrivateDisplay::~PrivateDisplay() {
    // With -1, kill() would signal every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Window windowOf(Display* dpy, int pid) {
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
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

} // namespace e2e
