/*
 * Hands HTTP requests to the page's JavaScript and matches each answer to its request by id. The
 * caller owns the request, while live_ holds just a weak reference, so letting go of it is how a
 * caller cancels: the next poll() notices and tells the page. complete() fills in the result and
 * forgets the id.
 */
#include "web/FetchHttpClient.h"
#include "engine/PercentEncoding.h"
#include <algorithm>
#include <emscripten.h>

// clang-format off
EM_JS(void, js_http_start, (int id, const char* method, const char* url, const char* form,
                            int timeoutMs), {
    webPlatform.httpStart(id, UTF8ToString(method), UTF8ToString(url), UTF8ToString(form),
                         timeoutMs);
});
EM_JS(void, js_http_cancel, (int id), { webPlatform.httpCancel(id); });
// clang-format on

namespace eng {

FetchHttpClient::~FetchHttpClient() {
    // Requests that callers still hold are cancelled too, without done being set here.
    for (auto& [id, weak] : live_)
        js_http_cancel(id);
}

std::shared_ptr<HttpRequest> FetchHttpClient::get(const std::string& url, int timeoutSeconds) {
    return start("GET", url, "", timeoutSeconds);
}

std::shared_ptr<HttpRequest> FetchHttpClient::postForm(const std::string& url, const HttpForm& form,
                                                       int timeoutSeconds) {
    return start("POST", url, eng::encodeForm(form), timeoutSeconds);
}

std::shared_ptr<HttpRequest> FetchHttpClient::start(const char* method, const std::string& url,
                                                    const std::string& form, int timeoutSeconds) {
    auto request = std::make_shared<HttpRequest>();
    int id = nextId_++;
    live_.emplace(id, request);
    // Zero or negative timeouts become one second, 1000 ms. The id is in live_ already, so even an
    // immediate answer finds its request.
    js_http_start(id, method, url.c_str(), form.c_str(), std::max(1, timeoutSeconds) * 1000);
    return request;
}

void FetchHttpClient::poll() {
    for (auto it = live_.begin(); it != live_.end();) {
        if (it->second.expired()) {
            js_http_cancel(it->first);
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
}

void FetchHttpClient::complete(int id, long status, bool success, std::string body,
                               std::string error) {
    auto it = live_.find(id);
    // A late answer to a cancelled id, or a second one, ends here.
    if (it == live_.end()) return;
    std::shared_ptr<HttpRequest> request = it->second.lock();
    live_.erase(it);
    if (!request) return;
    // An oversized body turns success into failure, but the status is kept.
    if (body.size() > maxBodyBytes) {
        success = false;
        error = "answer over 1 MiB";
        body.clear();
    }
    request->status = status;
    request->success = success;
    request->error = std::move(error);
    request->body = std::move(body);
    request->done = true;
}

} // namespace eng
