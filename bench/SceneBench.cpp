// The game's own scene, frame by frame, without the cost of pixels: a match on a phone-sized
// screen, where each frame steps every behaviour, lays out the texts, follows the keyboard
// focus and the accessible layer, gathers what to draw and takes a touch now and then. The
// renderer only counts, so what is measured is the engine's walk over the scene, which a slow
// phone's browser pays for on every frame before it draws anything.
#include "app/GameIdentity.h"
#include "desktop/AppRunner.h"
#include "engine/App.h"
#include "engine/Automation.h"
#include "engine/Platform.h"
#include "engine/Renderer.h"
#include "engine/World.h"
#include <benchmark/benchmark.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

using namespace eng;

namespace {

class CountingRenderer : public IRenderer {
  public:
    CountingRenderer(int w, int h) : w_(w), h_(h) {}
    long drawn = 0;
    int width() const override { return w_; }
    int height() const override { return h_; }
    bool resize(int w, int h) override {
        w_ = w;
        h_ = h;
        return true;
    }
    void begin(Color) override {}
    void drawSprite(const Sprite&, Rect, Color) override { ++drawn; }
    void fillRect(Rect, Color) override { ++drawn; }
    void drawText(const std::string&, Rect, float, Color, Align, bool) override { ++drawn; }
    float textWidth(std::string_view run, float px, bool) override {
        return static_cast<float>(run.size()) * px * 0.5f;
    }
    float lineHeight(float px, bool) override { return px * 1.3f; }
    void present() override {}
    bool savePng(const std::string&) override { return false; }

  private:
    int w_, h_;
};

struct MatchScene {
    std::filesystem::path dir;
    std::unique_ptr<App> app;
    std::unique_ptr<Automation> automation;
    std::size_t published = 0;

    MatchScene() {
        dir = std::filesystem::temp_directory_path() /
              ("reversi-scene-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::string data = dir.string();
        const char* argv[] = {"bench",      "--headless", "--seed",
                              "3",          "--screen",   "1170x2532",
                              "--data-dir", data.c_str(), "--stage-select"};
        Options options;
        const AppIdentity& id = game::identity();
        if (auto err = Options::parse(9, argv, options, id.flags)) throw std::runtime_error(*err);
        auto platform = std::make_unique<Platform>();
        platform->log = Log(false);
        if (auto err = buildPlatform(*platform, options, id)) throw std::runtime_error(*err);
        platform->renderer = std::make_unique<CountingRenderer>(1170, 2532);
        app = std::make_unique<App>(id, options, std::move(platform));
        app->start();
        // The page keeps an accessible layer of the focus stops over its canvas, as here.
        app->world().focus().publisher = [this](const std::string& stops) {
            published += stops.size();
        };
        automation = std::make_unique<Automation>(app->world(), app->platform());
        run({{"cmd", "advance"}, {"seconds", 2}});
        run({{"cmd", "tap"}, {"name", "Stage0"}});
        run({{"cmd", "advance"}, {"seconds", 3}});
    }
    ~MatchScene() {
        automation.reset();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    nlohmann::json run(const nlohmann::json& command) {
        bool quit = false;
        return automation->handle(command.dump(), quit);
    }
};

// One frame in which something moves: the whole scene is walked and drawn again.
void BM_MatchFrame(benchmark::State& state) {
    MatchScene scene;
    World& world = scene.app->world();
    int frame = 0;
    for (auto _ : state) {
        world.markDirty();
        scene.app->frame(1.0 / 60.0); // marked dirty, so it draws too
        // A touch on an empty spot every twentieth frame, as a player's finger comes.
        if (++frame % 20 == 0) world.tap({5, 5});
    }
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond);

// A touch on a cell where no move is possible, then the frame after it: what a player's
// every touch costs even when the game does nothing with it.
void BM_TouchAndFrame(benchmark::State& state) {
    MatchScene scene;
    World& world = scene.app->world();
    GameObject* cell = world.find("Box0");
    if (!cell) {
        state.SkipWithError("no board cell");
        return;
    }
    const Vec2 at = world.view().touchPoint(*cell).value_or(Vec2{5, 5});
    for (auto _ : state) {
        world.tap(at);
        scene.app->frame(1.0 / 60.0);
    }
}
BENCHMARK(BM_TouchAndFrame)->Unit(benchmark::kMicrosecond);

} // namespace
