#include "desktop/AppRunner.h"
#include "desktop/CurlHttpClient.h"
#include "desktop/DesktopPaths.h"
#include "desktop/DesktopUrlOpener.h"
#include "desktop/DesktopWebViewFactory.h"
#include "desktop/HttpSecurity.h"
#include "desktop/SdlAudio.h"
#include "desktop/SdlRenderer.h"
#include "desktop/ShareSheet.h"
#include "desktop/Statistics.h"
#include "engine/Drivers.h"
#include "engine/OwnAnswers.h"
#include "engine/Paths.h"
#include "engine/Platform.h"
#include "headless/QuitSignal.h"
#include "headless/TestServices.h"
#include "headless/UnavailableServices.h"
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {

namespace {

bool isDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The asset folder: the game's environment variable, else "assets" beside the binary (a
// build), else <prefix>/share/<app>/assets or <prefix>/share/games/<app>/assets for a binary
// in <prefix>/bin or <prefix>/games (an installed or unpacked package, wherever it was put),
// else the build's folder, which the log names.
std::string assetDir(const AppIdentity& id, Log& log) {
    if (const char* env = id.assetDirEnv.empty() ? nullptr : std::getenv(id.assetDirEnv.c_str());
        env && *env == '/')
        return env;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        const std::string binDir = parentDir(buf);
        if (std::string dir = binDir + "/assets"; isDir(dir)) return dir;
        const std::string prefix = parentDir(binDir);
        for (const char* share : {"/share/", "/share/games/"})
            if (std::string dir = prefix + share + id.dataFolder + "/assets"; isDir(dir))
                return dir;
    }
    log.line("Resources: none beside the binary; using the build's folder " + id.defaultAssetDir);
    return id.defaultAssetDir;
}

std::string makeTempDataDir(const AppIdentity& id) {
    std::string tmpl = "/tmp/" + id.dataFolder + "-headless-XXXXXX";
    if (!mkdtemp(tmpl.data())) return "/tmp";
    return tmpl;
}

} // namespace

void endNowIfNetworkBusy(Platform& p, int code) {
    const auto* stats = dynamic_cast<const StatisticsClient*>(p.statistics.get());
    bool busy = (p.http && p.http->busy()) || (stats && stats->busy());
    if (!busy) return;
    // The quitting hooks have run and the store is written; what is left is tearing down
    // services, and a request in flight may sit in a name lookup that blocks for many
    // seconds (libcurl's resolver thread, the statistics sender inside libcurl or OpenSSL).
    // Nothing of it matters to the player, so the process ends here, without running exit
    // handlers under those threads.
    p.log.line("Quitting with requests in flight: not waiting for them");
    std::fflush(nullptr);
    std::_Exit(code);
}

std::optional<std::string> buildPlatform(Platform& p, const Options& o, const AppIdentity& id) {
    p.headless = o.headless;
    p.settings = id.settings;
    p.device = id.device;
    if (p.device.appVersion.empty()) p.device.appVersion = id.version;
    // The system's and the user's settings files, then --config, each over the one before.
    // A windowless run is a test or a tool: like its data folder, its settings are only
    // what it is given, never what this machine's user has set.
    std::string urlFrom = "the built-in settings";
    if (!o.headless) {
        if (auto err = p.settings.loadLayers(
                {id.systemSettingsFile, userSettingsFile(id.dataFolder)}, &urlFrom))
            return "settings: " + *err;
    }
    if (!o.configFile.empty()) {
        const std::string before = p.settings.infoServerUrl;
        if (auto err = p.settings.loadFile(o.configFile)) return "config: " + *err;
        if (p.settings.infoServerUrl != before) urlFrom = o.configFile;
    }
    // An address every request would refuse is a settings error now, not a notice later.
    // (Empty: no maker's server; the game answers its start-up checks itself.)
    if (!p.settings.infoServerUrl.empty()) {
        if (auto why = net::refusalReason(p.settings.infoServerUrl))
            return "settings: " + urlFrom +
                   ": \"infoServerUrl\" is refused by the network rules: " + *why;
    }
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
        const char* lang = std::getenv("LANG");
        d.language = (lang && std::string(lang).rfind("ja", 0) == 0) ? "ja" : "en";
        if (o.language) d.language = *o.language;
        d.model = "PC";
    }

    // Folders. On iOS the cache folder sits at ../Library/Caches of the data folder, which
    // the game's screenshot names rely on.
    std::string root = o.dataDir;
    if (root.empty() && o.headless) root = makeTempDataDir(id);
    if (root.empty()) {
        DesktopPaths paths = desktopPaths(&p.log, id.dataFolder);
        d.dataDir = paths.dataDir;
        d.cacheDir = paths.cacheDir;
    } else {
        if (!makeDirs(root)) return "cannot create the data folder " + root;
        d.dataDir = root;
        d.cacheDir = d.ios() ? parentDir(root) + "/Library/Caches" : root + "/cache";
    }
    makeDirs(d.cacheDir);

    p.random = Random(o.seed ? *o.seed : std::random_device{}());
    p.store = std::make_unique<KeyValueStore>(d.dataDir + "/store.json", &p.log);
    p.store->setMergeRule(id.storeMerge);
    p.store->load();
    p.resources = std::make_unique<Resources>(assetDir(id, p.log), &p.log);
    if (o.headless)
        p.renderer =
            SdlRenderer::createOffscreen(d.screenWidth, d.screenHeight, *p.resources, p.log);

    p.http = std::make_unique<OwnAnswersHttpClient>(
        std::make_unique<CurlHttpClient>(&p.log, p.settings.caFile,
                                         id.programName + "/" + id.version),
        id.ownAnswers);
    if (o.headless) {
        fillTestServices(p, o);
    } else {
        p.audio = std::make_unique<SdlAudio>(*p.resources, p.log);
        p.urlOpener = std::make_unique<DesktopUrlOpener>(p.log);
        p.shareSheet = std::make_unique<DesktopShareSheet>(p.log, "", id.picturePrefix);
        p.webViews = std::make_unique<DesktopWebViewFactory>();
        p.review = std::make_unique<UnavailableReviewClient>();
        p.tracking = std::make_unique<UnavailableTrackingClient>();
        // The game says who the player is; the client asks when it sends.
        const Platform* pp = &p;
        auto who = id.statisticsClientId;
        auto clientId = [pp, who]() -> std::string { return who ? who(*pp) : std::string(); };
        p.statistics = std::make_unique<StatisticsClient>(p.log, p.settings.statisticsAccount,
                                                          p.settings.statisticsUrl, clientId,
                                                          p.settings.caFile);
    }
    return std::nullopt;
}

int runApp(int argc, char** argv, const AppIdentity& identity) {
    auto started = std::chrono::steady_clock::now();
    const char* program = identity.programName.c_str();
    Options options;
    if (auto err = Options::parse(argc, argv, options, identity.flags)) {
        std::fprintf(stderr, "%s: %s\n", program, err->c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(Options::usage(identity.programName, identity.flags).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", program, identity.version.c_str());
        return 0;
    }
    // The desktop starts SDL without audio: SdlAudio starts it with the game's first sound.
    if (options.headless) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        // SIGTERM and SIGINT quit gracefully between protocol lines; SDL keeps out of it.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        QuitSignal::install();
    } else if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "%s: cannot start SDL: %s\n", program, SDL_GetError());
        return 1;
    }

    auto platform = std::make_unique<Platform>();
    if (auto err = buildPlatform(*platform, options, identity)) {
        std::fprintf(stderr, "%s: %s\n", program, err->c_str());
        return 2;
    }
    int code = options.headless ? runHeadless(identity, options, std::move(platform))
                                : runDesktop(identity, options, std::move(platform), started);
    SDL_Quit();
    return code;
}

} // namespace eng
