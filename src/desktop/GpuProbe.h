#pragma once
#include <optional>
#include <string>

struct SDL_Window;

namespace eng {

// Whether GL for this window would be a software GL (Mesa's llvmpipe, softpipe or swrast),
// found out without making a GL context, so that probing never maps Mesa and its LLVM into
// the process. Returns why it would be (for the log), or nullopt when a GPU looks usable.
// It reads Mesa's own switches (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER,
// MESA_LOADER_DRIVER_OVERRIDE), looks for a GPU device node the process may open, and on X11
// asks the display whether it offers direct rendering at all (Xvfb, VNC and forwarded
// displays do not).
std::optional<std::string> softwareGlReason(SDL_Window* window);

} // namespace eng
