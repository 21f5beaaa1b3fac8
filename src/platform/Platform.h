#pragma once
#include "platform/Audio.h"
#include "platform/BuildSettings.h"
#include "platform/CallLog.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/HttpClient.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Renderer.h"
#include "platform/Resources.h"
#include "platform/Services.h"
#include <functional>
#include <memory>
#include <string>

namespace eng {

// Everything the game reaches outside its own rules. The desktop and headless start-up
// fill it with real or recording implementations; the world and every component reach it.
class Platform {
  public:
    Log log;
    Device device;
    BuildSettings settings;
    CallLog calls;
    Random random{0};
    std::unique_ptr<IClock> clock;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<Resources> resources;
    std::unique_ptr<IAudio> audio;
    std::unique_ptr<IRenderer> renderer; // may be null until pixels are needed
    std::unique_ptr<IHttpClient> http;
    std::unique_ptr<IUrlOpener> urlOpener;
    std::unique_ptr<IShareSheet> shareSheet;
    std::unique_ptr<IWebViewFactory> webViews;
    std::unique_ptr<IReviewClient> review;
    std::unique_ptr<ITrackingClient> tracking;
    std::unique_ptr<IStatistics> statistics;
    bool headless = false;
    // Says a short line to a screen reader (the page's live region), where a driver gives
    // the game a voice; unset elsewhere.
    std::function<void(const std::string&)> speaker;

    // A short line for a screen reader: whose turn, a move, a notice. Headless runs record
    // it as a call ("announce"), so tests hear what a player would.
    void announce(const std::string& text);
    // Deletes a file; a missing file is not an error.
    void deleteFile(const std::string& path);
};

} // namespace eng
