/*
 * Carries plain values between C++ and the page's script. Strings go out as pointers that
 * UTF8ToString copies during the call, so a c_str() need live only that long. Pairs of numbers
 * come back through a small array on the C++ stack, and text comes back as a heap block that the
 * C++ side frees.
 */
#include "web/PageBridge.h"
#include <cstdlib>
#include <emscripten.h>

// clang-format off
EM_JS(char*, js_take_text, (const char* what), {
    var text = webPlatform.text(UTF8ToString(what));
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
// out is a byte address while HEAP32 is indexed in four-byte elements, hence the shift: address
// 1000 is element 250, and the height goes to element 251.
EM_JS(void, js_choose_screen, (int forcedW, int forcedH, int* out), {
    var s = webPlatform.chooseScreen(forcedW > 0 ? [forcedW, forcedH] : null);
    HEAP32[out >> 2] = s[0];
    HEAP32[(out >> 2) + 1] = s[1];
});
EM_JS(void, js_fail, (const char* line), { webPlatform.fail(UTF8ToString(line)); });
EM_JS(void, js_css_point, (float x, float y, float* out), {
    var p = webPlatform.toCss(x, y);
    HEAPF32[out >> 2] = p[0];
    HEAPF32[(out >> 2) + 1] = p[1];
});
EM_JS(void, js_game_point, (float x, float y, float* out), {
    var p = webPlatform.fromCss(x, y);
    HEAPF32[out >> 2] = p[0];
    HEAPF32[(out >> 2) + 1] = p[1];
});
EM_JS(void, js_started, (int automation), { webPlatform.started(!!automation); });
EM_JS(void, js_set_title, (const char* title), { document.title = UTF8ToString(title); });
EM_JS(void, js_layer, (const char* stops), { webPlatform.layerUpdate(UTF8ToString(stops)); });
EM_JS(void, js_say, (const char* line), { webPlatform.say(UTF8ToString(line)); });
// clang-format on

namespace eng::page {

std::string text(const char* what) {
    // The block came from _malloc, the module's own allocator, so std::free is its match; s has
    // copied the bytes by then.
    char* p = js_take_text(what);
    std::string s = p ? p : "";
    std::free(p);
    return s;
}

void chooseScreen(int forcedWidth, int forcedHeight, int& width, int& height) {
    int out[2] = {0, 0};
    js_choose_screen(forcedWidth, forcedHeight, out);
    width = out[0];
    height = out[1];
}

void fail(const std::string& line) {
    js_fail(line.c_str());
}

void toCss(float& x, float& y) {
    float out[2];
    js_css_point(x, y, out);
    x = out[0];
    y = out[1];
}

void fromCss(float& x, float& y) {
    float out[2];
    js_game_point(x, y, out);
    x = out[0];
    y = out[1];
}

void started(bool automation) {
    js_started(automation ? 1 : 0);
}

void setTitle(const std::string& title) {
    js_set_title(title.c_str());
}

void layerUpdate(const std::string& stops) {
    js_layer(stops.c_str());
}

void say(const std::string& line) {
    js_say(line.c_str());
}

} // namespace eng::page
