#pragma once
// A display of a test's own (Xvfb), and the game's window on it: started, found, read.
#include <string>
#include <sys/types.h>
#include <vector>
// Last: Xlib's macros (None, Bool, Status) would clash with the names of other headers.
#include <X11/Xlib.h>

namespace e2e {

// Xvfb on a display number it picks itself (-displayfd), so parallel tests never collide.
// name() is empty when Xvfb is missing or did not come up within 30 s.
class PrivateDisplay {
  public:
    explicit PrivateDisplay(const std::string& screen = "800x1200x24");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// The top-level window whose _NET_WM_PID is `pid`, or 0.
Window windowOf(Display* dpy, int pid);

// Starts the game on `display` with the local info server's `config`, its data in `dir`/data,
// drawing with `renderer` (and `extra` flags), its output going to `log`; its pid, or -1.
// Every run gets: no sound device; no session bus to talk to, and none to start (SDL asks
// D-Bus about input methods, and libdbus' autolaunch, without dbus-launch installed, leaks a
// buffer that the sanitizer build would report at exit); and, however a GPU might look, only
// the GL Mesa runs on the CPU, as this machine has.
int startGameOn(const PrivateDisplay& display, const std::string& config, const std::string& dir,
                const std::string& renderer, const std::string& log,
                const std::vector<std::string>& extra = {});

// The game's window once its `log` says it is shown (within 60 s) and the display lists it
// (within 4 s more), or 0.
Window shownWindowOf(Display* dpy, int pid, const std::string& log);

// The window's pixels as they are on the screen now, row by row (empty when unreadable).
std::vector<unsigned long> pixelsOf(Display* dpy, Window w);

} // namespace e2e
