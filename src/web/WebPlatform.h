#pragma once
#include "engine/AppIdentity.h"
#include "engine/Options.h"
#include "engine/Platform.h"
#include "web/LocalStorageMirror.h"
#include <memory>

namespace eng {

class CanvasRenderer;
class FetchHttpClient;

// A platform of the page's services, with the parts the driver hands the page's calls to
// (the store's mirror, the fetch client, the canvas); the last two belong to the platform.
struct WebPlatform {
    std::unique_ptr<Platform> platform;
    std::unique_ptr<LocalStorageMirror> mirror;
    FetchHttpClient* http = nullptr;
    CanvasRenderer* canvas = nullptr;
};

// Builds the platform from the page's services: the device the page describes (and the
// flags override), the store carried in the page's storage, every picture of the resource
// table registered in the order they are fetched. Test mode (`automation`) takes the
// recording services of headless runs, with the page's share sheet where the page asks for it.
WebPlatform buildWebPlatform(const AppIdentity& identity, const Options& options, bool automation);

} // namespace eng
