// Engine figures: frames with and without drawing, template churn, store saves.
#include "desktop/SdlRenderer.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include "headless/SilentAudio.h"
#include "progress/StoreKeys.h"
#include <benchmark/benchmark.h>
#include <filesystem>

using namespace eng;

namespace {

// A behaviour that does a little work every frame, like the game's own.
class Mover : public Component {
  public:
    float phase = 0;

  protected:
    bool wantsUpdate() const override { return true; }
    void onUpdate() override {
        phase += 0.01f;
        gameObject().position.x = phase > 1 ? 0 : phase;
    }
};

// platform is declared before world, so it is built first and destroyed last, and outlives the
// world constructed on it.
struct BenchWorld {
    Platform platform;
    std::unique_ptr<World> world;
    explicit BenchWorld(bool withRenderer) {
        platform.headless = true;
        platform.resources = std::make_unique<Resources>(REVERSI_DEFAULT_ASSET_DIR, &platform.log);
        platform.audio = std::make_unique<SilentAudio>();
        // A world built with false has no renderer and can only be stepped; BM_FrameWithFullRedraw
        // dereferences the pointer and so needs true.
        if (withRenderer)
            platform.renderer =
                SdlRenderer::createOffscreen(640, 1136, *platform.resources, platform.log);
        world = std::make_unique<World>(platform);
        world->instantiate([&](GameObject& root) {
            root.setName("Scene");
            root.addChild("Camera").add<Camera>();
            Sprite pic = platform.resources->sprite("stone_white");
            // 200 sprites share one picture. The first 20 also get a collider and each tenth a
            // Mover, 20 of them, so S0 and S10 carry both.
            for (int i = 0; i < 200; ++i) {
                auto& o = root.addChild("S" + std::to_string(i));
                auto& sr = o.add<SpriteRenderer>();
                sr.sprite = pic;
                sr.size = {0.7f, 0.7f};
                // Eight to a row: i / 8 divides as integers before the cast, so S10 lands in
                // column 2, row 1, at x = 1.4 - 2.8 = -1.4 and y = 0.4 - 5 = -4.6.
                o.position = {static_cast<float>(i % 8) * 0.7f - 2.8f,
                              static_cast<float>(i / 8) * 0.4f - 5, 0};
                if (i < 20) o.add<BoxCollider2D>();
                if (i % 10 == 0) o.add<Mover>();
            }
        });
    }
};

void BM_FrameWithoutRendering(benchmark::State& state) {
    BenchWorld b(false);
    for (auto _ : state)
        b.world->step(1.0 / 60.0);
}
BENCHMARK(BM_FrameWithoutRendering);

void BM_FrameWithFullRedraw(benchmark::State& state) {
    BenchWorld b(true);
    for (auto _ : state) {
        b.world->step(1.0 / 60.0);
        b.world->render(*b.platform.renderer);
    }
}
BENCHMARK(BM_FrameWithFullRedraw)->Unit(benchmark::kMillisecond);

void BM_InstantiateAndDestroy100(benchmark::State& state) {
    BenchWorld b(false);
    for (auto _ : state) {
        // One root, 10 children and 9 leaves under each: 101 objects, with 10 sprite renderers and
        // 90 colliders, added to the 200 sprites already there.
        GameObject& root = b.world->instantiate([](GameObject& r) {
            r.setName("Tree");
            for (int i = 0; i < 10; ++i) {
                auto& c = r.addChild("C" + std::to_string(i));
                c.add<SpriteRenderer>();
                for (int k = 0; k < 9; ++k)
                    c.addChild("L" + std::to_string(k)).add<BoxCollider2D>();
            }
        });
        b.world->destroy(&root);
        // Timed as well, so any work the world puts off until the frame after a destroy counts in
        // the same iteration.
        b.world->step(1.0 / 60.0);
    }
}
BENCHMARK(BM_InstantiateAndDestroy100)->Unit(benchmark::kMicrosecond);

void BM_StoreSave40Keys(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "reversi-bench-store";
    std::filesystem::create_directories(dir);
    Log log(false);
    KeyValueStore store((dir / "store.json").string(), &log);
    int n = 0;
    for (auto _ : state) {
        // n grows by one each iteration, so each integer key gets a new value: key 0 goes 0, 1, 2.
        // The 20 strings below repeat unchanged.
        for (int i = 0; i < 20; ++i)
            store.setInt(game::keys::recOpenCnt(i), n + i);
        for (int i = 0; i < 20; ++i)
            store.setString(game::keys::recOpenPoint(i), std::string(127, '0'));
        store.flush();
        ++n;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StoreSave40Keys)->Unit(benchmark::kMicrosecond);

} // namespace
