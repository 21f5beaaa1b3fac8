#pragma once
// A display of a test's own (Xvfb), and finding a process's window on it.
#include <string>
#include <sys/types.h>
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

} // namespace e2e
