/*
 * Opens an address through the page once isOpenableUrl has accepted it; a refused one is logged in
 * printable form and gives false.
 */
#include "web/WebUrlOpener.h"
#include "engine/Log.h"
#include "engine/UrlOpener.h"
#include <emscripten.h>

EM_JS(void, js_open_url, (const char* url), { webPlatform.openUrl(UTF8ToString(url)); });

namespace eng {

bool WebUrlOpener::open(const std::string& url) {
    if (!isOpenableUrl(url)) {
        log_.line("Refused to open the address " + printableForLog(url));
        return false;
    }
    js_open_url(url.c_str());
    return true;
}

} // namespace eng
