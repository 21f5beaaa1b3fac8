// Cost of drawing a frame with the offscreen SDL backend: what a headless screenshot or a
// software-rendered desktop frame pays.
#include "desktop/SdlRenderer.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kW = 640, kH = 1136;

// A temp folder with a round stone picture (with soft alpha edges) and a board tile.
struct Scene {
    std::filesystem::path dir;
    eng::Log log{false};
    std::unique_ptr<eng::Resources> res;
    std::unique_ptr<eng::SdlRenderer> r;
    eng::Sprite stone, tile;

    Scene() {
        dir = std::filesystem::temp_directory_path() /
              ("reversi-bench-" + std::to_string(SDL_GetTicks64()));
        std::filesystem::create_directories(dir);
        writePicture("stone", 96, true);
        writePicture("tile", 80, false);
        res = std::make_unique<eng::Resources>(dir.string(), &log);
        r = eng::SdlRenderer::createOffscreen(kW, kH, *res, log);
        stone = res->sprite("stone");
        tile = res->sprite("tile");
    }
    ~Scene() {
        r.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void writePicture(const std::string& name, int size, bool round) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
        auto* px = static_cast<Uint32*>(s->pixels);
        float c = static_cast<float>(size) / 2;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c;
                float d = std::sqrt(dx * dx + dy * dy);
                Uint8 a =
                    round ? static_cast<Uint8>(std::clamp((c - d) * 64.0f, 0.0f, 255.0f)) : 255;
                px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, static_cast<Uint8>(x * 2), 120,
                                                         static_cast<Uint8>(y * 2), a);
            }
        IMG_SavePNG(s, (dir / (name + ".png")).string().c_str());
        SDL_FreeSurface(s);
    }
    // One full frame: background, 64 board tiles, 136 stones, a title, a score line and a
    // wrapped Japanese message (texts come from the cache after the first frame).
    void frame() {
        r->begin(eng::Color::fromBytes(20, 90, 40));
        for (int i = 0; i < 64; ++i)
            r->drawSprite(tile,
                          {static_cast<float>(40 + (i % 8) * 70),
                           static_cast<float>(300 + (i / 8) * 70), 68, 68},
                          eng::Color::white());
        for (int i = 0; i < 136; ++i)
            r->drawSprite(
                stone,
                {static_cast<float>((i * 37) % 580), static_cast<float>((i * 53) % 1080), 60, 60},
                eng::Color{1, 1, 1, i % 3 == 0 ? 0.5f : 1.0f});
        r->fillRect({0, 0, kW, 120}, eng::Color{0, 0, 0, 0.4f});
        r->drawText("ステージ 12", {0, 20, kW, 80}, 48, eng::Color::white(),
                    eng::IRenderer::Align::Center, true);
        r->drawText("黒 32  白 28", {0, 900, kW, 60}, 36, eng::Color::white(),
                    eng::IRenderer::Align::Left, false);
        r->drawText("相手の石をはさむと裏返せます。角を取ると有利です。", {60, 980, 520, 120}, 30,
                    eng::Color::fromBytes(255, 240, 200), eng::IRenderer::Align::Center, false);
        r->present();
    }
};

void BM_FullRedraw200Sprites(benchmark::State& state) {
    Scene scene;
    scene.frame(); // loads textures and renders the texts once
    for (auto _ : state)
        scene.frame();
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_FullRedraw200Sprites)->Unit(benchmark::kMillisecond);

// A text seen for the first time: wrapping, glyph rendering and texture upload.
void BM_UncachedWrappedText(benchmark::State& state) {
    Scene scene;
    int n = 0;
    for (auto _ : state) {
        std::string text = "相手の石をはさむと裏返せます。" + std::to_string(n++);
        scene.r->drawText(text, {60, 980, 520, 120}, 30, eng::Color::white(),
                          eng::IRenderer::Align::Center, false);
    }
}
BENCHMARK(BM_UncachedWrappedText)->Unit(benchmark::kMicrosecond);

// A screenshot of the frame to a PNG file.
void BM_SavePng(benchmark::State& state) {
    Scene scene;
    scene.frame();
    std::string path = (scene.dir / "shot.png").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.r->savePng(path));
}
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);

// Presenting a drawn frame in the software window (SDL's dummy video driver stands in for
// X11's shared-memory surface): at the frame's own size the frame is the window's surface and
// only goes to the screen; arg 1 is a window 1270 pixels high, where the frame is scaled to
// fit, smoothly, and letterboxed.
void BM_WindowPresent(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no dummy video driver");
        return;
    }
    {
        eng::Log log{false};
        eng::Resources res(std::filesystem::temp_directory_path().string(), &log);
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
        auto r = eng::SdlRenderer::createForWindowSurface(window, res, log);
        if (!r) {
            state.SkipWithError("no window surface");
        } else {
            if (state.range(0) == 1) SDL_SetWindowSize(window, 1000, 1270);
            r->begin(eng::Color::fromBytes(20, 90, 40));
            r->fillRect({100, 100, 300, 300}, eng::Color{1, 1, 1, 0.5f});
            for (auto _ : state)
                r->present();
            state.SetLabel(r->drawsIntoWindow() ? "into the window" : "scaled, letterboxed");
        }
        r.reset();
        if (window) SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_WindowPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
