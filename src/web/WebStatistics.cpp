#include "web/WebStatistics.h"
#include "platform/Log.h"
#include <emscripten.h>
#include <nlohmann/json.hpp>

// clang-format off
EM_JS(void, js_post_json, (const char* url, const char* body), {
    webPlatform.postJson(UTF8ToString(url), UTF8ToString(body));
});
// clang-format on

namespace eng {

void WebStatistics::report(const std::string& event, const std::string& name) {
    nlohmann::json body = {{"event", event},
                           {"appName", appName_},
                           {"appVersion", appVersion_},
                           {"clientId", clientId_ ? clientId_() : std::string()},
                           {"account", account_}};
    if (event == "screenView") body["name"] = name;
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (url_.empty()) {
        log_.line("Statistics: " + text);
        return;
    }
    js_post_json(url_.c_str(), text.c_str());
}

} // namespace eng
