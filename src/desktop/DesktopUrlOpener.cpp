/*
 * Hands an address to xdg-open in a child process and remembers the child's pid until it has been
 * collected. Each call to open collects finished children first, and the destructor tries once
 * more without waiting for those still running.
 */
#include "desktop/DesktopUrlOpener.h"

#include "engine/Log.h"
#include "engine/UrlOpener.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace eng {

DesktopUrlOpener::~DesktopUrlOpener() {
    reapChildren();
}

void DesktopUrlOpener::reapChildren() {
    // Only our own children, without waiting: xdg-open usually exits at once.
    std::erase_if(children_, [](pid_t pid) {
        // With WNOHANG a running child gives 0 and stays listed. A finished one gives its pid, and
        // ECHILD means there is nothing left to collect, so both are dropped.
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

bool DesktopUrlOpener::open(const std::string& url) {
    reapChildren();
    if (!isOpenableUrl(url)) {
        log_.line("Refused URL: " + printableForLog(url));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group: a Ctrl-C in the game's terminal does not reach the browser.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::string program = "xdg-open";
    std::string arg = url;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    int rc = posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        log_.line("Could not start xdg-open for " + url + ": " + std::strerror(rc));
        return false;
    }
    // From here success means only that the process started, not that a page opened.
    children_.push_back(pid);
    log_.line("Opening URL: " + url);
    return true;
}

} // namespace eng
