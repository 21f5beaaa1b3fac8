#include "web/WebShareSheet.h"
#include "engine/Log.h"
#include <cstdlib>
#include <ctime>
#include <emscripten.h>
#include <fstream>
#include <iterator>
#include <vector>

// clang-format off
EM_JS(char*, js_share, (const char* text, const char* url, const char* name,
                        const unsigned char* png, int size), {
    var bytes = size > 0 ? HEAPU8.slice(png, png + size) : null;
    var said = webPlatform.share(UTF8ToString(text), UTF8ToString(url), UTF8ToString(name), bytes);
    var n = lengthBytesUTF8(said) + 1;
    var p = _malloc(n);
    stringToUTF8(said, p, n);
    return p;
});
EM_JS(int, js_capture_pending, (const char* path), {
    return webPlatform.capturePending(UTF8ToString(path)) ? 1 : 0;
});
// The picture is still being encoded: the share goes once its file is written.
EM_JS(void, js_share_after_capture, (const char* text, const char* url, const char* name,
                                     const char* path), {
    var t = UTF8ToString(text), u = UTF8ToString(url), n = UTF8ToString(name), p = UTF8ToString(path);
    webPlatform.captureDone(p).then(function() {
        var bytes = null;
        try { bytes = FS.readFile(p); } catch (e) { webPlatform.log('Share: no picture at ' + p + ', sharing the text only'); }
        webPlatform.share(t, u, n, bytes);
    });
});
// clang-format on

namespace eng {

std::string WebShareSheet::pictureName() const {
    char stamp[32] = "picture";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return prefix_ + "-" + stamp + ".png";
}

void WebShareSheet::share(const std::string& text, const std::string& url,
                          const std::string& imagePath) {
    std::string name = pictureName();
    if (!imagePath.empty() && js_capture_pending(imagePath.c_str())) {
        // What the system's sheet or the page's own share button then says is its own; the
        // game has nothing to tell yet.
        js_share_after_capture(text.c_str(), url.c_str(), name.c_str(), imagePath.c_str());
        outcome_ = {};
        return;
    }
    std::vector<unsigned char> png;
    if (!imagePath.empty()) {
        std::ifstream in(imagePath, std::ios::binary);
        if (in)
            png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        else
            log_.line("Share: no picture at " + imagePath + ", sharing the text only");
    }
    char* said =
        js_share(text.c_str(), url.c_str(), name.c_str(), png.data(), static_cast<int>(png.size()));
    // The page says what it did: "sheet" (the system's sheet took over), else the words
    // "copied" and "saved" for what it did in its stead.
    const std::string did = said ? said : "";
    std::free(said);
    outcome_ = {};
    if (did != "sheet") {
        outcome_.copied = did.find("copied") != std::string::npos;
        outcome_.saved = did.find("saved") != std::string::npos;
        outcome_.told = true;
    }
}

} // namespace eng
