/*
 * Drives one frame of the page by passing its id with every call to the page's JavaScript. The
 * view keeps its own copy of the rectangle and switches, which the log entries of load() and
 * show() report. The page is asked for its state only when failed() is called. The call log may be
 * null, and then nothing is recorded; otherwise it must outlive the view, because the destructor
 * still writes to it.
 */
#include "web/IframeWebView.h"
#include "platform/CallLog.h"
#include <emscripten.h>
#include <nlohmann/json.hpp>

// clang-format off
EM_JS(void, js_viewer_create, (int id), { webPlatform.viewerCreate(id); });
EM_JS(void, js_viewer_rect, (int id, float x, float y, float w, float h), {
    webPlatform.viewerRect(id, x, y, w, h);
});
// The flag crosses as an int, and !! turns it back into a JavaScript boolean.
EM_JS(void, js_viewer_indicator, (int id, int on), { webPlatform.viewerIndicator(id, !!on); });
EM_JS(void, js_viewer_load, (int id, const char* url), {
    webPlatform.viewerLoad(id, UTF8ToString(url));
});
EM_JS(void, js_viewer_show, (int id, float seconds), { webPlatform.viewerShow(id, seconds); });
EM_JS(void, js_viewer_destroy, (int id), { webPlatform.viewerDestroy(id); });
EM_JS(int, js_viewer_state, (int id), { return webPlatform.viewerState(id); });
// clang-format on

namespace eng {

namespace {
int nextViewerId = 1; // ids of the page's frames; never reused
}

IframeWebView::IframeWebView(CallLog* calls) : calls_(calls), id_(nextViewerId++) {
    js_viewer_create(id_);
    if (calls_) calls_->record("webView", {{"action", "create"}});
}

IframeWebView::~IframeWebView() {
    js_viewer_destroy(id_);
    if (calls_) calls_->record("webView", {{"action", "destroy"}});
}

void IframeWebView::setRect(float x, float y, float w, float h) {
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
    js_viewer_rect(id_, x, y, w, h);
}

void IframeWebView::setLoadingIndicator(bool on) {
    loadingIndicator_ = on;
    js_viewer_indicator(id_, on ? 1 : 0);
}

void IframeWebView::load(const std::string& url) {
    js_viewer_load(id_, url.c_str());
    // The entry holds the switches as they stand now, so setLoadingIndicator() and
    // setBackKeyEnabled() must come before load() to appear in it.
    if (calls_)
        calls_->record("webView", {{"action", "load"},
                                   {"url", url},
                                   {"loadingIndicator", loadingIndicator_},
                                   {"backKey", backKey_}});
}

void IframeWebView::show(float durationSeconds) {
    js_viewer_show(id_, durationSeconds);
    // The rectangle is the one last given to setRect(), or all zeros if there was none.
    if (calls_)
        calls_->record("webView", {{"action", "show"},
                                   {"duration", durationSeconds},
                                   {"x", x_},
                                   {"y", y_},
                                   {"w", w_},
                                   {"h", h_}});
}

// The page says 2 for a frame it takes as failed (see the page viewer in platform.js).
bool IframeWebView::failed() {
    bool now = js_viewer_state(id_) == 2;
    // Only a change is recorded, so calling this every frame does not flood the log. As failed_
    // starts false, "loaded" appears only after an earlier "failed".
    if (now != failed_ && calls_)
        calls_->record("webView", {{"action", now ? "failed" : "loaded"}});
    failed_ = now;
    return failed_;
}

} // namespace eng
