/*
 * Assembles the Platform the game runs on from what the page reports, the start options and the
 * game's identity. Device facts and overrides are settled first, because the screen size feeds the
 * canvas. The stored document is then put into a file, loaded by the store and merged with the
 * other copy. Next the resource table yields the pictures' fetch order, and last the services are
 * chosen: test ones under automation, otherwise mostly the browser's.
 */
#include "web/WebPlatform.h"
#include "engine/Paths.h"
#include "headless/TestServices.h"
#include "headless/UnavailableServices.h"
#include "web/CanvasRenderer.h"
#include "web/FetchHttpClient.h"
#include "web/IframeWebView.h"
#include "web/PageBridge.h"
#include "web/ResourceTable.h"
#include "web/WebAudio.h"
#include "web/WebShareSheet.h"
#include "web/WebStatistics.h"
#include "web/WebUrlOpener.h"
#include <nlohmann/json.hpp>
#include <random>

namespace eng {

namespace {

constexpr const char* kHome = "/home/web";
constexpr const char* kDataDir = "/home/web/data";

} // namespace

WebPlatform buildWebPlatform(const AppIdentity& identity, const Options& o, bool automation) {
    using nlohmann::json;
    WebPlatform built;
    // The Platform lives on the heap, so the addresses of its log, calls and store handed out
    // below stay valid when the result is moved to the caller.
    built.platform = std::make_unique<Platform>();
    Platform* p = built.platform.get();
    p->headless = automation;
    p->settings = identity.settings;
    p->device = identity.device;
    Device& d = p->device;

    json facts = json::parse(page::text("device"), nullptr, false);
    // Text that does not parse is not an object either; the device then keeps what the identity
    // gave it.
    if (facts.is_object()) {
        std::string word = facts.value("platform", "other");
        d.platform = word == "android" ? PlatformKind::Android
                     : word == "ios"   ? PlatformKind::IOS
                                       : PlatformKind::Other;
        d.model = facts.value("model", "Browser");
        d.language = facts.value("language", "en");
    }
    // Options come after the page's facts so that a given one wins; one left unset changes
    // nothing.
    if (o.platform) d.platform = *o.platform;
    if (o.language) d.language = *o.language;
    if (o.model) d.model = *o.model;
    if (o.appVersion) d.appVersion = *o.appVersion;
    if (o.appId) d.appId = *o.appId;
    // Zeros mean no forced screen. The size is written straight into the device, which the canvas
    // below is built from.
    page::chooseScreen(o.screen ? o.screen->first : 0, o.screen ? o.screen->second : 0,
                       d.screenWidth, d.screenHeight);

    // The info server serves the page, so the page's own origin is its default address.
    p->settings.infoServerUrl = page::text("origin");

    d.dataDir = kDataDir;
    d.cacheDir =
        d.ios() ? std::string(kHome) + "/Library/Caches" : std::string(kDataDir) + "/cache";
    makeDirs(d.dataDir);
    makeDirs(d.cacheDir);

    p->random = Random(o.seed ? *o.seed : std::random_device{}());
    std::string storeFile = std::string(kDataDir) + "/store.json";
    built.mirror = std::make_unique<LocalStorageMirror>(page::text("storeKey"), storeFile, p->log);
    LocalStorageMirror& mirror = *built.mirror;
    // This has to precede the store's load: it writes the page's document into storeFile, the file
    // that load() reads.
    mirror.restore();
    p->store = std::make_unique<KeyValueStore>(storeFile, &p->log);
    p->store->setMergeRule(identity.storeMerge);
    // One tab's store lives in that tab's memory; the page serialises the tabs' writes.
    p->store->setFolderLock(false);
    p->store->setCarried(true);    // its documents last in the page's storage
    mirror.attach(p->store.get()); // before the load, so its log names the key
    p->store->load();
    // Merging needs the attached store and comes after its load, so the other copy is added to the
    // loaded document.
    mirror.takeInOtherCopy();

    p->resources = std::make_unique<Resources>("assets", &p->log);
    std::string index = page::text("index");
    Resources::Index table = readResourceIndex(index, p->log);
    std::vector<std::string> names;
    // The names are copied out now because the table is moved into the resources next.
    for (const auto& [name, size] : table.pictures)
        names.push_back(name);
    p->resources->useIndex(std::move(table));

    auto canvas = std::make_unique<CanvasRenderer>(d.screenWidth, d.screenHeight);
    canvas->setOpaquePictures(opaquePictures(index));
    std::vector<Sprite> first;
    for (const std::string& name : identity.firstPictures)
        first.push_back(p->resources->sprite(name));
    canvas->prefetch(first);
    std::vector<Sprite> rest;
    for (const std::string& name : pictureOrder(identity.pictureOrder, names))
        rest.push_back(p->resources->sprite(name));
    canvas->queueBackground(rest);
    if (!identity.loadingPicture.empty())
        canvas->setLoadingSign(p->resources->sprite(identity.loadingPicture));
    // The raw pointer is taken before the move, after which canvas is empty; the Platform owns the
    // renderer, so built.canvas is valid only as long as it is. The HTTP client below is handled
    // the same way.
    built.canvas = canvas.get();
    p->renderer = std::move(canvas);
    auto http = std::make_unique<FetchHttpClient>();
    built.http = http.get();
    p->http = std::move(http);

    if (automation) {
        // The test services go in first, so that the assignments after this replace whatever sheet
        // and viewer they set.
        fillTestServices(*p, o);
        // The page's own sheet where a test asks for it, and the page's viewer, whose
        // iframe records its steps in the call log.
        if (page::text("share") == "browser")
            p->shareSheet = std::make_unique<WebShareSheet>(p->log, identity.picturePrefix);
        p->webViews = std::make_unique<IframeWebViewFactory>(&p->calls);
    } else {
        p->audio = std::make_unique<WebAudio>(*p->resources);
        p->urlOpener = std::make_unique<WebUrlOpener>(p->log);
        p->shareSheet = std::make_unique<WebShareSheet>(p->log, identity.picturePrefix);
        p->webViews = std::make_unique<IframeWebViewFactory>(nullptr);
        p->review = std::make_unique<UnavailableReviewClient>();
        p->tracking = std::make_unique<UnavailableTrackingClient>();
        // The callback may run after this function has returned, so it holds its own copy of
        // clientId and a pointer to the heap-held Platform, not a reference to identity. The id is
        // worked out at each call, and is empty where the game supplies no function.
        const Platform* pp = p;
        auto clientId = identity.statisticsClientId;
        p->statistics = std::make_unique<WebStatistics>(
            p->log, p->settings.statisticsAccount, p->settings.statisticsUrl,
            [pp, clientId] { return clientId ? clientId(*pp) : std::string(); });
    }
    return built;
}

} // namespace eng
