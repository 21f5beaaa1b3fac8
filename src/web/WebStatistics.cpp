/*
 * Builds one report body per event and gives it to the page to post, or to the log when there is
 * no address.
 */
#include "web/WebStatistics.h"
#include "engine/Log.h"
#include "engine/StatisticsReport.h"
#include <emscripten.h>

// clang-format off
EM_JS(void, js_post_json, (const char* url, const char* body), {
    webPlatform.postJson(UTF8ToString(url), UTF8ToString(body));
});
// clang-format on

namespace eng {

void WebStatistics::report(const std::string& event, const std::string& name) {
    // The client id is asked for anew with each report; without a provider it is empty.
    std::string text = statisticsReportBody(event, name, appName_, appVersion_,
                                            clientId_ ? clientId_() : std::string(), account_);
    if (url_.empty()) {
        log_.line("Statistics: " + text);
        return;
    }
    js_post_json(url_.c_str(), text.c_str());
}

} // namespace eng
