// The browser's test mode: automation lines from the page, answered by the protocol's one
// table of commands as headless runs are, with the page's hooks: its points are CSS pixels,
// a screenshot needs no path and comes back as base64, and the viewport gives the shape.
#include "engine/Platform.h"
#include "web/Base64.h"
#include "web/BrowserDriver.h"
#include "web/PageBridge.h"
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace eng {

namespace {

class PageAutomation : public AutomationDriver {
  public:
    explicit PageAutomation(std::string cacheDir) : cacheDir_(std::move(cacheDir)) {}
    // Points of the page are CSS pixels; the game's are device pixels of its frame.
    Vec2 toGame(Vec2 p) override {
        page::fromCss(p.x, p.y);
        return p;
    }
    Vec2 toDriver(Vec2 p) override {
        page::toCss(p.x, p.y);
        return p;
    }
    // The frame lands in the page's memory file system and comes back in the answer.
    std::string shotPath() override { return cacheDir_ + "/automation.png"; }
    void shotWritten(const std::string& path, nlohmann::json& answer) override {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        answer["png"] = base64(bytes);
    }
    // The frame and the page's transform change together, with the viewport.
    std::string shapeRefusal() override { return "the page's viewport gives the shape here"; }

  private:
    std::string cacheDir_;
};

} // namespace

std::unique_ptr<Automation> BrowserDriver::makeProtocol() {
    automationHooks_ = std::make_unique<PageAutomation>(app_->platform().device.cacheDir);
    return std::make_unique<Automation>(app_->world(), app_->platform(), automationHooks_.get());
}

std::string BrowserDriver::automation(const std::string& line) {
    using nlohmann::json;
    auto dumpLine = [](const json& j) {
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    if (!automation_) return dumpLine({{"ok", false}, {"error", "not in test mode"}});
    if (!app_ || ended_) return dumpLine({{"ok", false}, {"error", "the game has quit"}});
    bool quit = false;
    json answer = protocol_->handle(line, quit);
    mirror_->sync();
    // The quit command: the session ends for good. The game's own quit while time ran (the
    // back key on Android's title) starts a new session showing the title, as in play.
    if (quit && !app_->quitRequested()) {
        endSession();
        ended_ = true;
        return dumpLine(answer);
    }
    if (app_->quitRequested()) {
        endSession();
        startSession();
    }
    presentNow();
    return dumpLine(answer);
}

} // namespace eng
