#pragma once
// A headless platform and world for unit tests of the game's screens: a store in a fresh
// temporary folder, the build's assets, silent audio, recording share sheet and URL opener,
// a simulated clock, no renderer. The game's statics are reset for every fixture.
#include "app/GameIdentity.h"
#include "engine/Camera.h"
#include "engine/Clock.h"
#include "engine/Platform.h"
#include "engine/Renderer.h"
#include "engine/Resources.h"
#include "engine/UrlOpener.h"
#include "engine/World.h"
#include "headless/RecordingShareSheet.h"
#include "headless/RecordingUrlOpener.h"
#include "headless/SilentAudio.h"
#include "layout/Layouts.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace testing_world {

// A renderer of the reference screen's size that draws nothing: a test overrides what it
// looks at. Texts measure one pixel of width a byte per font pixel.
class BlankRenderer : public eng::IRenderer {
  public:
    int width() const override { return 640; }
    int height() const override { return 1136; }
    void begin(eng::Color) override {}
    void drawSprite(const eng::Sprite&, eng::Rect, eng::Color) override {}
    void fillRect(eng::Rect, eng::Color) override {}
    void drawText(const std::string&, eng::Rect, float, eng::Color, Align, bool) override {}
    float textWidth(std::string_view run, float px, bool) override {
        return static_cast<float>(run.size()) * px;
    }
    float lineHeight(float px, bool) override { return px; }
    void present() override {}
    bool savePng(const std::string&) override { return false; }
};

class TestWorld {
  public:
    explicit TestWorld(std::uint64_t seed = 1, int screenW = 640, int screenH = 1136) {
        char tmpl[] = "/tmp/reversi-unit-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        platform.log = eng::Log(false);
        platform.headless = true;
        platform.settings = game::identity().settings;
        platform.device = game::identity().device;
        platform.device.screenWidth = screenW;
        platform.device.screenHeight = screenH;
        platform.device.dataDir = dir;
        platform.device.cacheDir = dir + "/cache";
        platform.random = eng::Random(seed);
        platform.store = std::make_unique<eng::KeyValueStore>(dir + "/store.json", &platform.log);
        platform.resources =
            std::make_unique<eng::Resources>(REVERSI_DEFAULT_ASSET_DIR, &platform.log);
        platform.audio = std::make_unique<eng::SilentAudio>(platform.resources.get());
        platform.shareSheet = std::make_unique<eng::RecordingShareSheet>(platform.calls);
        platform.urlOpener =
            std::make_unique<eng::RecordingUrlOpener>(platform.calls, platform.log);
        layout::resetGameStatics();
        world = std::make_unique<eng::World>(platform);
        platform.clock = std::make_unique<eng::SimulatedClock>(1767225600, 0, &world->timeRef());
        layout::registerGameState(*world);
        world->instantiate([](eng::GameObject& root) {
            root.setName("Main Camera");
            root.add<eng::Camera>();
            root.position.z = -10;
        });
    }
    ~TestWorld() {
        world.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // Runs simulated time in 1/60 s frames.
    void advance(double seconds) {
        const double frame = 1.0 / 60.0;
        double target = world->time() + seconds;
        while (world->time() + 1e-9 < target)
            world->step(frame);
    }
    // A touch that begins and ends on the object's touch area; the name of what took it.
    std::optional<std::string> tap(const eng::GameObject& obj) {
        auto point = world->view().touchPoint(obj);
        if (!point) return std::nullopt;
        return world->tap(*point);
    }
    bool hasLogLine(const std::string& line) const {
        const auto& lines = platform.log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string dir;
    eng::Platform platform;
    std::unique_ptr<eng::World> world;
};

} // namespace testing_world
