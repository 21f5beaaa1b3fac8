#include "desktop/GpuProbe.h"
#include "desktop/SdlRenderer.h"
#include "engine/App.h"
#include "engine/Drivers.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace eng {

namespace {

// Turns SDL's events into the world's input. Returns false when the window was closed.
class DesktopInput {
  public:
    DesktopInput(World& world, SdlRenderer& renderer, SDL_Window* window)
        : world_(world), renderer_(renderer), window_(window) {}
    bool handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_QUIT:
            return false;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == SDL_BUTTON_LEFT) {
                mouseDown_ = true;
                world_.touchDown(at(ev.button.x, ev.button.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                mouseDown_ = false;
                world_.touchUp(at(ev.button.x, ev.button.y));
            }
            break;
        case SDL_KEYDOWN:
            if (isFullscreenToggle(ev.key))
                toggleFullscreen();
            else if (auto key = keyOf(ev.key))
                world_.keyDown(*key);
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) renderer_.windowResized();
            world_.markDirty();
            break;
        default:
            break;
        }
        return true;
    }

  private:
    // The keys the game answers. Held arrows and Tab repeat; a held Enter, Space or Escape
    // presses once.
    static std::optional<Key> keyOf(const SDL_KeyboardEvent& k) {
        const bool shift = (k.keysym.mod & KMOD_SHIFT) != 0;
        switch (k.keysym.sym) {
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_TAB:
            return shift ? Key::ShiftTab : Key::Tab;
        default:
            break;
        }
        if (k.repeat) return std::nullopt;
        switch (k.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_SPACE:
            return Key::Space;
        default:
            return std::nullopt;
        }
    }

    // F11 or Alt+Enter, as desktop games and browsers have it: the game fills the screen
    // (letterboxed at its own shape) and back.
    static bool isFullscreenToggle(const SDL_KeyboardEvent& k) {
        if (k.repeat) return false;
        if (k.keysym.sym == SDLK_F11) return true;
        return (k.keysym.sym == SDLK_RETURN || k.keysym.sym == SDLK_KP_ENTER) &&
               (k.keysym.mod & KMOD_ALT) != 0;
    }
    void toggleFullscreen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        world_.markDirty();
    }

    Vec2 at(int x, int y) const {
        return renderer_.windowToFrame({static_cast<float>(x), static_cast<float>(y)});
    }

    World& world_;
    SdlRenderer& renderer_;
    SDL_Window* window_;
    bool mouseDown_ = false;
};

// A window of a phone's screen height does not fit every desktop (a 1366x768 laptop, a
// 1080p display under its panels). Without a size asked for, the game takes the largest size
// of its own shape that fits the display's usable area, leaving room for the title bar, and
// lays itself out for it as it would on a phone of that size. Gives the size it took, if it
// changed.
std::optional<std::pair<int, int>> fitToDisplay(Device& device) {
    SDL_Rect usable{};
    if (device.screenWidth <= 0 || device.screenHeight <= 0 ||
        SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return std::nullopt;
    constexpr int kTitleBar = 48, kSides = 16, kSmallest = 240;
    const double fit = std::min(static_cast<double>(usable.h - kTitleBar) / device.screenHeight,
                                static_cast<double>(usable.w - kSides) / device.screenWidth);
    if (fit >= 1.0) return std::nullopt;
    const int h = std::max(kSmallest, static_cast<int>(device.screenHeight * fit));
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(device.screenWidth) *
                                                           h / device.screenHeight)));
    device.screenWidth = w;
    device.screenHeight = h;
    return std::make_pair(w, h);
}

// Opens the game's window at the device's screen size (fitted to the display unless --screen
// gave one), hidden until its first frame is drawn, so the player never sees an empty
// window. Null when SDL cannot open one.
SDL_Window* openWindow(const AppIdentity& identity, const Options& options, Platform& p) {
    if (!options.screen)
        if (auto fitted = fitToDisplay(p.device))
            p.log.line("Window fitted to the display: " + std::to_string(fitted->first) + "x" +
                       std::to_string(fitted->second));
    SDL_Window* window =
        SDL_CreateWindow(identity.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         p.device.screenWidth, p.device.screenHeight,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    // Where no desktop file names the icon (a build run in place, a bare X11 session), the
    // window carries its own.
    if (!identity.windowIcon.empty())
        if (Sprite icon = p.resources->sprite(identity.windowIcon))
            if (SDL_Surface* s = IMG_Load(icon->path.c_str())) {
                SDL_SetWindowIcon(window, s);
                SDL_FreeSurface(s);
            }
    // Nothing in the game takes typed text. SDL starts with text input on, which hands every
    // key to the desktop's input method first: with a Japanese one switched on, Space and
    // Enter would go into its composition instead of pressing the focused button.
    SDL_StopTextInput();
    return window;
}

// The window's renderer as --renderer asks. GL only where a GPU draws it. A software GL
// (Mesa's llvmpipe) costs tens of megabytes and a slow start for what our own software
// drawing does faster, so without a GPU the window's own surface is drawn into, and no GL
// is ever loaded. Null when neither kind can be made.
std::unique_ptr<SdlRenderer> chooseRenderer(SDL_Window* window, const Options& options,
                                            Platform& p) {
    bool software = options.renderer == "software";
    if (options.renderer == "auto") {
        if (auto why = softwareGlReason(window)) {
            software = true;
            p.log.line("Drawing in software: " + *why);
        }
    }
    std::unique_ptr<SdlRenderer> renderer;
    if (software) renderer = SdlRenderer::createForWindowSurface(window, *p.resources, p.log);
    if (!renderer) renderer = SdlRenderer::createForWindow(window, *p.resources, p.log);
    if (!renderer && !software)
        renderer = SdlRenderer::createForWindowSurface(window, *p.resources, p.log);
    return renderer;
}

// SDL events in, frames out, until the player closes the window or the game quits.
void runLoop(App& app, SdlRenderer& drawing, SDL_Window* window,
             std::chrono::steady_clock::time_point started) {
    Platform& p = app.platform();
    DesktopInput input(app.world(), drawing, window);
    bool shown = false;
    bool running = true;
    bool wasIdle = false;
    auto last = std::chrono::steady_clock::now();
    while (running && !app.quitRequested()) {
        SDL_Event e;
        bool any = false;
        while (SDL_PollEvent(&e)) {
            any = true;
            running = input.handle(e) && running;
        }
        // Nothing scheduled and nothing in flight: sleep until the player does something,
        // so an idle screen costs almost no CPU. Wake once a second for what keeps real time
        // while nothing is scheduled (the sound device closing after a silence).
        bool idle = !any && app.idle();
#ifdef __GLIBC__
        // A burst of work is over (a screen built, answers read, pictures decoded on the
        // loading threads): hand the memory it freed back to the system, as the allocator
        // keeps it otherwise, most of all in the arenas of threads that have ended.
        if (idle && !wasIdle) malloc_trim(0);
#endif
        wasIdle = idle;
        if (idle && SDL_WaitEventTimeout(&e, 1000)) running = input.handle(e) && running;
        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        const bool presented = app.frame(dt);
        if (drawing.takeLostFrame()) app.world().markDirty();
        if (presented && !shown) {
            // The first frame is drawn: show the window and draw that frame into it at once.
            shown = true;
            SDL_ShowWindow(window);
            if (!drawing.presentAgain()) {
                app.world().render(drawing);
                drawing.present();
            }
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            p.log.line("Window shown after " + std::to_string(ms.count()) + " ms");
        }
        if (!presented && !idle) {
            // Waiting only for answers: wake when one arrives rather than a frame later.
            if (p.http && p.http->busy())
                p.http->waitForActivity(8);
            else
                SDL_Delay(8);
        }
    }
}

} // namespace

int runDesktop(const AppIdentity& identity, const Options& options,
               std::unique_ptr<Platform> platform, std::chrono::steady_clock::time_point started) {
    const char* program = identity.programName.c_str();
    auto app = std::make_unique<App>(identity, options, std::move(platform), started);
    Platform& p = app->platform();
    // The first pictures load while the window opens.
    auto prefetch = std::make_unique<PicturePrefetch>(*p.resources, identity.firstPictures);
    SDL_Window* window = openWindow(identity, options, p);
    if (!window) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", program, SDL_GetError());
        return 1;
    }
    std::unique_ptr<SdlRenderer> renderer = chooseRenderer(window, options, p);
    if (!renderer) {
        std::fprintf(stderr, "%s: cannot create a renderer: %s\n", program, SDL_GetError());
        app.reset();
        SDL_DestroyWindow(window);
        return 1;
    }
    // The game fits itself to the screen once, at start; later window sizes letterbox.
    renderer->setLogicalSize(renderer->width(), renderer->height());
    renderer->usePrefetch(std::move(prefetch));

    SdlRenderer& drawing = *renderer;
    p.renderer = std::move(renderer);

    app->start();
    runLoop(*app, drawing, window, started);
    app->shutdown();
    endNowIfNetworkBusy(app->platform(), 0);
    app.reset(); // the renderer goes before its window
    SDL_DestroyWindow(window);
    return 0;
}

} // namespace eng
