// The app shell every driver runs: one frame() steps and draws, idle() says when a driver may
// sleep, shutdown() runs the quitting work once. A tiny identity of its own, so the shell is
// tested without the game.
#include "platform/App.h"
#include "PlatformTestFiles.h"
#include "app/GameIdentity.h"
#include "platform/Clock.h"
#include "platform/Component.h"
#include "platform/GameObject.h"
#include "platform/KeyValueStore.h"
#include "platform/Platform.h"
#include "platform/SilentAudio.h"
#include "platform/World.h"
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace eng;

namespace {

// Counts frames begun and presented; draws nothing.
class CountingRenderer : public IRenderer {
  public:
    int begun = 0, presented = 0;
    // Frames to come in which a picture is still on its way (a browser fetching them).
    int picturesMissing = 0;
    std::vector<std::string> saved;
    int width() const override { return 64; }
    int height() const override { return 64; }
    void begin(Color) override { ++begun; }
    void drawSprite(const Sprite&, Rect, Color) override {}
    void fillRect(Rect, Color) override {}
    void drawText(const std::string&, Rect, float, Color, Align, bool) override {}
    float textWidth(std::string_view run, float px, bool) override {
        return static_cast<float>(run.size()) * px;
    }
    float lineHeight(float px, bool) override { return px; }
    void present() override { ++presented; }
    bool picturesReady() override {
        if (picturesMissing == 0) return true;
        --picturesMissing;
        return false;
    }
    bool savePng(const std::string& path) override {
        saved.push_back(path);
        return false;
    }
};

class QuitCounter : public Component {
  public:
    explicit QuitCounter(int& quits) : quits_(quits) {}

  protected:
    void onQuitting() override { ++quits_; }

  private:
    int& quits_;
};

struct AppTest : ::testing::Test {
    testfiles::TempDir dir;
    AppIdentity identity;
    int resets = 0, starts = 0, quits = 0;
    GameObject* root = nullptr;
    CountingRenderer* renderer = nullptr;
    std::unique_ptr<App> app;

    void SetUp() override {
        identity.title = "shell test";
        identity.resetStatics = [this] { ++resets; };
        identity.start = [this](World& world, const Options&) {
            ++starts;
            root = &world.instantiate([this](GameObject& r) { r.add<QuitCounter>(quits); });
        };
    }
    void make(Options options) {
        auto platform = std::make_unique<Platform>();
        platform->log = Log(false);
        platform->audio = std::make_unique<SilentAudio>();
        platform->store = std::make_unique<KeyValueStore>(dir.file("store.json"), &platform->log);
        auto r = std::make_unique<CountingRenderer>();
        renderer = r.get();
        platform->renderer = std::move(r);
        app = std::make_unique<App>(identity, std::move(options), std::move(platform));
    }
    Options headless() {
        Options o;
        o.headless = true;
        return o;
    }
    long firstFrameLines() const {
        const auto& lines = app->platform().log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("First frame after ", 0) == 0;
        });
    }
};

} // namespace

TEST_F(AppTest, AFrameStepsAtMostATenthOfASecondAndDrawsOnlyWhatChanged) {
    make(headless());
    EXPECT_EQ(resets, 1) << "every app starts from clean statics";
    app->start();
    EXPECT_EQ(starts, 1);

    // A driver that slept for seconds must not make the world jump; time never runs back.
    struct Case {
        double dt, advance;
    };
    for (Case c : {Case{5.0, 0.1}, Case{-1.0, 0.0}, Case{0.02, 0.02}}) {
        double before = app->world().time();
        app->frame(c.dt);
        EXPECT_NEAR(app->world().time() - before, c.advance, 1e-9) << "dt " << c.dt;
    }
    // The first frame drew and presented and said so once; nothing changed since.
    EXPECT_EQ(renderer->presented, 1);
    EXPECT_EQ(renderer->begun, 1);
    EXPECT_EQ(firstFrameLines(), 1);
    EXPECT_FALSE(app->frame(1.0 / 60));
    EXPECT_EQ(renderer->presented, 1);

    app->world().markDirty();
    EXPECT_TRUE(app->frame(1.0 / 60));
    EXPECT_EQ(renderer->presented, 2);
    EXPECT_EQ(firstFrameLines(), 1);
}

// A share picture is never taken of a frame with a picture missing: the capture waits for
// the frame in which every picture has come, and is taken once.
TEST_F(AppTest, AScreenCaptureWaitsForEveryPictureOfItsFrame) {
    for (int missing : {0, 1, 3}) {
        make(headless());
        app->start();
        app->frame(1.0 / 60);
        renderer->picturesMissing = missing;
        app->world().captureScreen("shot.png");
        for (int i = 0; i < missing; ++i) {
            app->frame(1.0 / 60);
            EXPECT_TRUE(renderer->saved.empty()) << missing << " frames missing, frame " << i;
            EXPECT_FALSE(app->idle()) << "a capture still to take keeps frames coming";
        }
        app->frame(1.0 / 60);
        app->frame(1.0 / 60);
        EXPECT_EQ(renderer->saved, std::vector<std::string>{"shot.png"}) << missing;
        app.reset();
    }
}

TEST_F(AppTest, IdleOnlyWhenNothingIsScheduledOrToRedraw) {
    make(headless());
    app->start();
    EXPECT_FALSE(app->idle()) << "the first frame is still to draw";
    app->frame(1.0 / 60);
    EXPECT_TRUE(app->idle());

    bool ran = false;
    app->world().invoke(*root, 0.25, [&] { ran = true; });
    EXPECT_FALSE(app->idle());
    for (int i = 0; i < 10 && !ran; ++i)
        app->frame(0.05);
    EXPECT_TRUE(ran);
    app->frame(0.05);
    EXPECT_TRUE(app->idle());

    EXPECT_FALSE(app->quitRequested());
    app->world().requestQuit();
    EXPECT_TRUE(app->quitRequested());
}

TEST_F(AppTest, ShutdownRunsTheHooksRecordsTheQuitAndWritesTheStoreOnce) {
    make(headless());
    app->start();
    app->frame(1.0 / 60);
    app->platform().store->setString("kept", "yes");
    auto stored = [&] {
        KeyValueStore reread(dir.file("store.json"), nullptr);
        reread.load();
        return reread.getString("kept");
    };
    EXPECT_EQ(stored(), "") << "no frame has saved it yet";
    app->shutdown();
    app->shutdown();
    EXPECT_EQ(quits, 1);
    const auto& calls = app->platform().calls.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const nlohmann::json& c) { return c.value("type", "") == "quit"; }),
              1);
    EXPECT_EQ(stored(), "yes");
    app.reset(); // the destructor does not run them again
    EXPECT_EQ(quits, 1);
}

TEST_F(AppTest, HeadlessRunsOnTheSimulatedClockFromItsFlags) {
    struct Case {
        std::optional<std::int64_t> clockUtc;
        std::optional<double> offsetHours;
        std::int64_t utc;
        int offset;
    };
    for (Case c : {Case{std::nullopt, std::nullopt, 1767225600, 0},
                   Case{1700000000, 9.0, 1700000000, 9 * 3600},
                   Case{1700000000, -3.5, 1700000000, -3 * 3600 - 1800}}) {
        Options o = headless();
        o.clockUtc = c.clockUtc;
        o.utcOffsetHours = c.offsetHours;
        make(o);
        app->start();
        EXPECT_EQ(app->platform().clock->utcSeconds(), c.utc);
        EXPECT_EQ(app->platform().clock->utcOffsetSeconds(), c.offset);
        // The simulated clock follows the world's time, not the wall clock.
        for (int i = 0; i < 20; ++i)
            app->frame(0.1);
        EXPECT_EQ(app->platform().clock->utcSeconds(), c.utc + 2);
    }
}

// The engine takes every name of the game from the identity the game hands it, so no file
// of the engine may spell one: another game could not use it otherwise.
TEST(AppIdentity, TheEngineSpellsNoNameOfTheGame) {
    const AppIdentity& id = game::identity();
    std::vector<std::string> names = {id.title,         id.programName, id.dataFolder,
                                      id.picturePrefix, id.assetDirEnv, id.device.appId,
                                      "setUUIDmock",    "Velmo"};
    for (const AppFlag& f : id.flags)
        names.push_back(f.name);
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    int files = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(REVERSI_SOURCE_DIR "/src/platform")) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string body = lower(text.str());
        for (const std::string& name : names) {
            ASSERT_FALSE(name.empty());
            EXPECT_EQ(body.find(lower(name)), std::string::npos)
                << entry.path().filename() << " spells \"" << name << "\"";
        }
    }
    EXPECT_GT(files, 20);
}
