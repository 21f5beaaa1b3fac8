#pragma once
// A bare headless world for engine tests: a 640 x 1136 screen, silent audio, no renderer,
// no store and no game. Tests add a camera or a canvas as they need.
#include "engine/Platform.h"
#include "engine/World.h"
#include "headless/SilentAudio.h"
#include <memory>

namespace engine_test {

struct EngineFixture {
    eng::Platform platform;
    std::unique_ptr<eng::World> world;
    EngineFixture() {
        platform.headless = true;
        platform.device.screenWidth = 640;
        platform.device.screenHeight = 1136;
        platform.audio = std::make_unique<eng::SilentAudio>();
        world = std::make_unique<eng::World>(platform);
    }
    // Runs n frames of 1/60 s.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world->step(1.0 / 60.0);
    }
};

} // namespace engine_test
