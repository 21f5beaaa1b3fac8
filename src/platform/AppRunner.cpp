/*
 * Starts the program, runs the game and takes everything down again. runApp reads the options,
 * lets buildPlatform fill the Platform with services, builds the World on it and hands both to one
 * of two loops: runHeadless answers request lines from standard input, while runDesktop turns SDL
 * events into touches and keys and draws. In a headless run, services such as sharing and
 * statistics are replaced by ones that record. The World uses the Platform, and the Platform owns
 * the window's renderer, so the World goes first, then the Platform, then the window.
 */
#include "platform/AppRunner.h"
#include "platform/Automation.h"
#include "platform/CurlHttpClient.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/ReviewClient.h"
#include "platform/SdlAudio.h"
#include "platform/SdlRenderer.h"
#include "platform/ShareSheet.h"
#include "platform/SilentAudio.h"
#include "platform/Statistics.h"
#include "platform/TrackingClient.h"
#include "platform/UrlOpener.h"
#include "platform/WebView.h"
#include "platform/World.h"
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {

namespace {

// The asset folder: $REVERSI_ASSET_DIR, else "assets" beside the binary, else the build's.
std::string assetDir() {
    if (const char* env = std::getenv("REVERSI_ASSET_DIR"); env && *env == '/') return env;
    char buf[4096];
    // readlink adds no closing zero, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        std::string dir = parentDir(buf) + "/assets";
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return REVERSI_DEFAULT_ASSET_DIR;
}

// mkdtemp writes the unique name into the string itself, so it needs a writable one. If it fails,
// /tmp itself serves.
std::string makeTempDataDir() {
    std::string tmpl = "/tmp/reversi-headless-XXXXXX";
    if (!mkdtemp(tmpl.data())) return "/tmp";
    return tmpl;
}

int runHeadless(World& world, Platform& platform) {
    Automation automation(world, platform);
    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        nlohmann::json answer = automation.handle(line, quit);
        // Each answer is one line and flushed at once, since the other side of a pipe may wait for
        // it before sending more. Invalid UTF-8 is replaced because dump would otherwise throw.
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
        // Tested after the answer is written, so a request that ends the game is still answered.
        if (world.quitRequested()) quit = true;
    }
    return 0;
}

// Each pass takes the waiting events, sleeps if nothing is going on, advances the world by the
// time since the last pass and draws if needed. It ends when the window is closed or the world
// asks to quit.
int runDesktop(World& world, Platform& platform, std::chrono::steady_clock::time_point started) {
    bool running = true;
    bool firstFrame = true;
    auto last = std::chrono::steady_clock::now();
    bool mouseDown = false;
    while (running && !world.quitRequested()) {
        SDL_Event e;
        bool any = false;
        auto handle = [&](const SDL_Event& ev) {
            any = true;
            switch (ev.type) {
            case SDL_QUIT:
                running = false;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.button == SDL_BUTTON_LEFT) {
                    mouseDown = true;
                    world.touchDown(
                        {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)});
                }
                break;
            case SDL_MOUSEBUTTONUP:
                // A release counts only after a left press seen here, so touchUp never comes
                // without its touchDown.
                if (ev.button.button == SDL_BUTTON_LEFT && mouseDown) {
                    mouseDown = false;
                    world.touchUp(
                        {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)});
                }
                break;
            case SDL_KEYDOWN:
                // Holding the key sends repeats, which would otherwise act as several presses.
                if (ev.key.keysym.sym == SDLK_ESCAPE && !ev.key.repeat) world.keyDown(Key::Escape);
                break;
            case SDL_WINDOWEVENT:
                world.markDirty();
                break;
            default:
                break;
            }
        };
        while (SDL_PollEvent(&e))
            handle(e);
        // Nothing scheduled and nothing in flight: sleep until the player does something,
        // so an idle screen costs almost no CPU. Wake now and then for timed work.
        bool idle = !any && world.routineCount() == 0 && world.pendingInvokeCount() == 0 &&
                    world.tweens().empty() && !(platform.http && platform.http->busy()) &&
                    !world.needsRedraw();
        // Sleeps at most 250 ms. An event that ends the sleep has already left the queue, so it
        // must be handled here or be lost.
        if (idle && SDL_WaitEventTimeout(&e, 250)) handle(e);
        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        // After a full idle wait of 0.25 s the world thus advances by 0.1 s, and its time falls
        // behind the real clock.
        if (dt > 0.1) dt = 0.1; // a long sleep must not make tweens jump
        world.step(dt);
        if (world.needsRedraw() && platform.renderer) {
            world.render(*platform.renderer);
            platform.renderer->present();
            if (firstFrame) {
                firstFrame = false;
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                platform.log.line("First frame after " + std::to_string(ms.count()) + " ms");
            }
        } else if (!idle) {
            // Something is under way but there is nothing to draw; without the pause the loop
            // would spin at full CPU load. An idle pass has already waited above.
            SDL_Delay(8);
        }
    }
    return 0;
}

} // namespace

// Returns an error text, or nothing on success. Two parts are left to runApp: the clock, because
// the simulated one reads the World's time, and the desktop renderer, because it needs a window.
// The steps build on each other: the settings file is loaded before its values are used, and the
// store needs the data folder.
std::optional<std::string> buildPlatform(Platform& p, const Options& o) {
    p.headless = o.headless;
    if (!o.configFile.empty())
        if (auto err = p.settings.loadFile(o.configFile)) return "config: " + *err;
    Device& d = p.device;
    if (o.platform) d.platform = *o.platform;
    if (o.headless) {
        d.model = "HeadlessDevice";
        if (o.screen) {
            d.screenWidth = o.screen->first;
            d.screenHeight = o.screen->second;
        }
        if (o.language) d.language = *o.language;
        if (o.model) d.model = *o.model;
        if (o.appVersion) d.appVersion = *o.appVersion;
        if (o.appId) d.appId = *o.appId;
    } else {
        if (o.screen) {
            d.screenWidth = o.screen->first;
            d.screenHeight = o.screen->second;
        }
        // A LANG such as ja_JP.UTF-8 gives "ja"; other values or none give "en". The language
        // option overrides both.
        const char* lang = std::getenv("LANG");
        d.language = (lang && std::string(lang).rfind("ja", 0) == 0) ? "ja" : "en";
        if (o.language) d.language = *o.language;
        d.model = "PC";
    }

    // Folders. On iOS the cache folder sits at ../Library/Caches of the data folder, which
    // the game's screenshot names rely on.
    std::string root = o.dataDir;
    // Without a given folder a headless run works in a temporary one, apart from the player's
    // saved data.
    if (root.empty() && o.headless) root = makeTempDataDir();
    if (root.empty()) {
        DesktopPaths paths = desktopPaths(&p.log);
        d.dataDir = paths.dataDir;
        d.cacheDir = paths.cacheDir;
    } else {
        if (!makeDirs(root)) return "cannot create the data folder " + root;
        d.dataDir = root;
        // For /a/Documents this is /a/Library/Caches on iOS and /a/Documents/cache elsewhere.
        d.cacheDir = d.ios() ? parentDir(root) + "/Library/Caches" : root + "/cache";
    }
    makeDirs(d.cacheDir);

    p.random = Random(o.seed ? *o.seed : std::random_device{}());
    p.store = std::make_unique<KeyValueStore>(d.dataDir + "/store.json", &p.log);
    p.store->load();
    p.resources = std::make_unique<Resources>(assetDir(), &p.log);
    if (o.headless) {
        p.audio = std::make_unique<SilentAudio>(p.resources.get());
        p.renderer =
            SdlRenderer::createOffscreen(d.screenWidth, d.screenHeight, *p.resources, p.log);
    } else {
        p.audio = std::make_unique<SdlAudio>(*p.resources, p.log);
    }

    // Both modes use the real HTTP client, so a headless run can reach the network too.
    p.http = std::make_unique<CurlHttpClient>(&p.log, p.settings.caFile);
    if (o.headless) {
        p.urlOpener = std::make_unique<RecordingUrlOpener>(p.calls, p.log);
        p.shareSheet = std::make_unique<RecordingShareSheet>(p.calls);
        p.webViews = std::make_unique<RecordingWebViewFactory>(p.calls);
        // The dereference relies on o.review being a name that parseReviewOutcome knows.
        p.review = std::make_unique<RecordingReviewClient>(p.calls, *parseReviewOutcome(o.review));
        // A value that matches none of the names below stays NotSupported.
        ITrackingClient::Status st = ITrackingClient::NotSupported;
        if (o.tracking == "denied")
            st = ITrackingClient::Denied;
        else if (o.tracking == "authorized")
            st = ITrackingClient::Authorized;
        else if (o.tracking == "not-determined")
            st = ITrackingClient::NotDetermined;
        // Android offers no tracking authorisation at all, whatever the flag says.
        if (d.android()) st = ITrackingClient::NotSupported;
        p.tracking = std::make_unique<ScriptedTrackingClient>(p.calls, st);
        p.statistics = std::make_unique<RecordingStatistics>(p.calls);
    } else {
        p.urlOpener = std::make_unique<DesktopUrlOpener>(p.log);
        p.shareSheet = std::make_unique<DesktopShareSheet>(p.log);
        p.webViews = std::make_unique<DesktopWebViewFactory>();
        p.review = std::make_unique<UnavailableReviewClient>();
        p.tracking = std::make_unique<UnavailableTrackingClient>();
        // The statistics client identifies the player by the stored identifier; an empty
        // one gets a random identifier for this run only.
        const Platform* pp = &p;
        // Shared, so that copies of the function object below all give the same identifier.
        auto fallback = std::make_shared<std::string>();
        // Looks in the store at each call, so an identifier saved later takes over from the random
        // one. It holds a plain pointer to the Platform, which has to stay at its address while
        // the client lives.
        auto clientId = [pp, fallback]() -> std::string {
            std::string id = pp->store ? pp->store->getString("setUUIDmock") : std::string();
            if (!id.empty()) return id;
            if (fallback->empty()) {
                // Its own source, so a seeded game's random draws stay as they are.
                std::random_device device;
                static const char kAlphabet[] = "0123456789abcdef";
                for (int i = 0; i < 32; ++i)
                    fallback->push_back(kAlphabet[device() % 16]);
            }
            return *fallback;
        };
        p.statistics = std::make_unique<StatisticsClient>(p.log, p.settings.statisticsAccount,
                                                          p.settings.statisticsUrl, clientId,
                                                          p.settings.caFile);
    }
    return std::nullopt;
}

// Returns 2 for bad options or a platform that cannot be built, 1 when SDL, the window or the
// renderer fails, 0 after help or version, and otherwise the loop's code.
int runApp(int argc, char** argv, const GameHooks& hooks) {
    auto started = std::chrono::steady_clock::now();
    Options options;
    if (auto err = Options::parse(argc, argv, options)) {
        std::fprintf(stderr, "reversi: %s\n", err->c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(Options::usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("reversi %s\n", REVERSI_VERSION);
        return 0;
    }
    if (options.headless) {
        // SDL reads these hints when it starts audio and video, so they are set before
        // buildPlatform makes the offscreen renderer.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    } else if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "reversi: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }

    auto platform = std::make_unique<Platform>();
    if (auto err = buildPlatform(*platform, options)) {
        std::fprintf(stderr, "reversi: %s\n", err->c_str());
        return 2;
    }
    if (hooks.resetStatics) hooks.resetStatics();
    auto world = std::make_unique<World>(*platform);
    if (options.headless) {
        std::int64_t start =
            options.clockUtc ? *options.clockUtc : 1767225600; // 2026-01-01T00:00:00Z
        // Hours to seconds: 9 gives 32400.
        int offset =
            static_cast<int>((options.utcOffsetHours ? *options.utcOffsetHours : 0) * 3600);
        platform->clock = std::make_unique<SimulatedClock>(start, offset, &world->timeRef());
    } else {
        platform->clock = std::make_unique<RealClock>();
    }

    SDL_Window* window = nullptr;
    if (!options.headless) {
        // Made before the window, so the pictures can be decoded while it opens.
        auto prefetch =
            std::make_unique<PicturePrefetch>(*platform->resources, hooks.firstPictures);
        window = SDL_CreateWindow("ミニブランブルのリバーシ", SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, platform->device.screenWidth,
                                  platform->device.screenHeight,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            std::fprintf(stderr, "reversi: cannot open a window: %s\n", SDL_GetError());
            return 1;
        }
        auto renderer = SdlRenderer::createForWindow(window, *platform->resources, platform->log);
        if (!renderer) {
            std::fprintf(stderr, "reversi: cannot create a renderer: %s\n", SDL_GetError());
            return 1;
        }
        // The game fits itself to the screen once, at start; later window sizes letterbox.
        renderer->setLogicalSize(renderer->width(), renderer->height());
        renderer->usePrefetch(std::move(prefetch));
        platform->renderer = std::move(renderer);
    }

    // Runs once the renderer is in place, since the game fits itself to the screen at start.
    if (hooks.start) hooks.start(*world, options);
    int code =
        options.headless ? runHeadless(*world, *platform) : runDesktop(*world, *platform, started);
    // The hooks need the World alive, and the flush follows them so that what they store reaches
    // the file.
    world->runQuitHooks();
    platform->calls.record("quit");
    if (platform->store) platform->store->flush();
    world.reset();
    platform.reset();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}

} // namespace eng
