/*
 * Adds call log records to the placeholder web view's creation, loading, showing and destruction.
 * Both overrides run the base class first and read its getters afterwards, so a record holds the
 * state the call left behind.
 */
#include "headless/RecordingWebView.h"
#include "engine/CallLog.h"
#include <nlohmann/json.hpp>

namespace eng {

RecordingWebView::RecordingWebView(CallLog& calls) : calls_(calls) {
    calls_.record("webView", {{"action", "create"}});
}

RecordingWebView::~RecordingWebView() {
    // Destruction still writes through the reference, so the call log must outlive every web view.
    calls_.record("webView", {{"action", "destroy"}});
}

void RecordingWebView::load(const std::string& url) {
    PlaceholderWebView::load(url);
    calls_.record("webView", {{"action", "load"},
                              {"url", url},
                              {"loadingIndicator", loadingIndicator()},
                              {"backKey", backKeyEnabled()}});
}

void RecordingWebView::show(float durationSeconds) {
    PlaceholderWebView::show(durationSeconds);
    calls_.record("webView", {{"action", "show"},
                              {"duration", durationSeconds},
                              {"x", x()},
                              {"y", y()},
                              {"w", w()},
                              {"h", h()}});
}

} // namespace eng
