// The browser's test mode: automation lines from the page, answered by the same protocol as
// headless runs, with the page's own points (CSS pixels), its capture and its sessions.
#include "engine/Platform.h"
#include "web/Base64.h"
#include "web/BrowserDriver.h"
#include "web/PageBridge.h"
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace eng {

std::string BrowserDriver::automation(const std::string& line) {
    using nlohmann::json;
    auto dumpLine = [](const json& j) {
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    if (!automation_) return dumpLine({{"ok", false}, {"error", "not in test mode"}});
    if (!app_ || ended_) return dumpLine({{"ok", false}, {"error", "the game has quit"}});
    json cmd = json::parse(line, nullptr, false);
    std::string c = cmd.is_object() && cmd.contains("cmd") && cmd["cmd"].is_string()
                        ? cmd["cmd"].get<std::string>()
                        : std::string();
    std::string input = line;
    // Points of the page are CSS pixels; the game's are device pixels of its frame.
    if (c == "touch" && cmd.contains("x") && cmd.contains("y") && cmd["x"].is_number() &&
        cmd["y"].is_number()) {
        float x = cmd["x"].get<float>(), y = cmd["y"].get<float>();
        page::fromCss(x, y);
        json inner = cmd;
        inner["x"] = x;
        inner["y"] = y;
        input = inner.dump();
    }
    std::string shot;
    // In the page the viewport gives the shape (a resized window), so the frame and the
    // page's transform change together.
    if (c == "reshape")
        return dumpLine({{"ok", false}, {"error", "the page's viewport gives the shape here"}});
    if (c == "screenshot") {
        if (!cmd.contains("path"))
            cmd["path"] = app_->platform().device.cacheDir + "/automation.png";
        if (cmd["path"].is_string()) shot = cmd["path"].get<std::string>();
        input = cmd.dump();
    }
    bool quit = false;
    json answer = protocol_->handle(input, quit);
    if (c == "tap" && answer.value("ok", false) && answer.contains("x") && answer.contains("y") &&
        answer["x"].is_number() && answer["y"].is_number()) {
        float x = answer["x"].get<float>(), y = answer["y"].get<float>();
        page::toCss(x, y);
        answer["x"] = x;
        answer["y"] = y;
    }
    if (!shot.empty() && answer.value("ok", false)) {
        std::ifstream in(shot, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        answer["png"] = base64(bytes);
    }
    mirror_->sync();
    if (c == "quit" && quit) {
        endSession();
        ended_ = true;
        return dumpLine(answer);
    }
    if (app_->quitRequested()) {
        // The back key's quit: a new session shows the title, as in normal play.
        endSession();
        startSession();
    }
    presentNow();
    return dumpLine(answer);
}

} // namespace eng
