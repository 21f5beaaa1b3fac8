// What the page calls: the start (from main) and the functions the page's script reaches
// as Module._web_* (the list the web build exports).
#include "web/BrowserDriver.h"
#include "web/FetchHttpClient.h"
#include <emscripten.h>

namespace eng {

BrowserDriver browser; // the page has one game

int startBrowser(const AppIdentity& identity, int argc, char** argv) {
    return browser.start(identity, argc, argv);
}

} // namespace eng

using eng::browser;

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_frame(double dt) {
    return browser.frame(dt);
}

EMSCRIPTEN_KEEPALIVE void web_pointer(int phase, float x, float y) {
    browser.pointer(phase, x, y);
}

EMSCRIPTEN_KEEPALIVE void web_key(int code) {
    browser.key(code);
}

EMSCRIPTEN_KEEPALIVE int web_back() {
    return browser.back() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int web_reshape(int width, int height) {
    return browser.reshape(width, height) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void web_restart() {
    browser.restart();
}

// Object ids arrive as doubles: exact up to 2^53, far beyond any id the game hands out.
EMSCRIPTEN_KEEPALIVE void web_layer_focus(double id) {
    browser.layerFocus(id);
}

EMSCRIPTEN_KEEPALIVE void web_layer_press(double id) {
    browser.layerPress(id);
}

EMSCRIPTEN_KEEPALIVE void web_flush() {
    browser.flush();
}

EMSCRIPTEN_KEEPALIVE void web_redraw() {
    browser.redraw();
}

EMSCRIPTEN_KEEPALIVE void web_wake() {
    browser.wake();
}

EMSCRIPTEN_KEEPALIVE void web_present() {
    browser.presentNow();
}

EMSCRIPTEN_KEEPALIVE void web_http_done(int id, int status, int ok, const char* body,
                                        const char* error) {
    if (eng::FetchHttpClient* http = browser.http())
        http->complete(id, status, ok != 0, body ? body : "", error ? error : "");
}

EMSCRIPTEN_KEEPALIVE void web_store_done(int id, int ok, const char* why) {
    browser.storeDone(id, ok != 0, why ? why : "");
}

EMSCRIPTEN_KEEPALIVE void web_store_locked() {
    browser.storeLocked();
}

EMSCRIPTEN_KEEPALIVE void web_store_changed() {
    browser.storeChanged();
}

// The answer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_store_merge(const char* theirs) {
    static std::string text;
    text = browser.storeMerge(theirs ? theirs : "");
    return text.c_str();
}

// The answer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_automation(const char* line) {
    static std::string answer;
    answer = browser.automation(line ? line : "");
    return answer.c_str();
}

} // extern "C"
