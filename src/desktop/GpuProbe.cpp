#include "desktop/GpuProbe.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

namespace eng {

namespace {

bool envIs(const char* name, std::initializer_list<std::string_view> values) {
    const char* v = std::getenv(name);
    if (!v) return false;
    for (std::string_view s : values)
        if (s == v) return true;
    return false;
}

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

// A render node of a GPU driver (DRM), or NVIDIA's own device, that this process may open.
bool gpuDeviceNode() {
    if (access("/dev/nvidiactl", R_OK | W_OK) == 0) return true;
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
        std::string path = std::string("/dev/dri/") + e->d_name;
        if (access(path.c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Whether the X server offers direct rendering (DRI3, DRI2 or NVIDIA's GLX). Asked through
// the display connection SDL already has, with the libX11 SDL already loaded: nothing new is
// mapped. nullopt when it cannot be asked.
std::optional<bool> xDirectRendering(SDL_Window* window) {
#if !defined(SDL_VIDEO_DRIVER_X11)
    (void)window;
    return std::nullopt;
#else
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return std::nullopt;
    using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
    std::optional<bool> direct;
    if (query) {
        direct = false;
        for (const char* ext : {"DRI3", "DRI2", "NV-GLX"}) {
            int opcode = 0, event = 0, error = 0;
            if (query(info.info.x11.display, ext, &opcode, &event, &error)) direct = true;
        }
    }
    dlclose(x11);
    return direct;
#endif
}

} // namespace

std::optional<std::string> softwareGlReason(SDL_Window* window) {
    if (envSet("LIBGL_ALWAYS_SOFTWARE")) return std::string("LIBGL_ALWAYS_SOFTWARE is set");
    if (envIs("GALLIUM_DRIVER", {"llvmpipe", "softpipe", "swrast"}))
        return std::string("GALLIUM_DRIVER asks for a software rasteriser");
    if (envIs("MESA_LOADER_DRIVER_OVERRIDE", {"swrast", "kms_swrast"}))
        return std::string("MESA_LOADER_DRIVER_OVERRIDE asks for a software rasteriser");
    if (!gpuDeviceNode()) return std::string("no GPU device this process may open");
    if (auto direct = xDirectRendering(window); direct && !*direct)
        return std::string("the X display offers no direct rendering");
    return std::nullopt;
}

} // namespace eng
