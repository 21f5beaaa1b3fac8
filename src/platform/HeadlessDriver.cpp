#include "platform/App.h"
#include "platform/Automation.h"
#include "platform/Drivers.h"
#include "platform/Platform.h"
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace eng {

int runHeadless(const AppIdentity& identity, const Options& options,
                std::unique_ptr<Platform> platform) {
    App app(identity, options, std::move(platform));
    app.start();
    Automation automation(app.world(), app.platform());
    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        nlohmann::json answer = automation.handle(line, quit);
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
        if (app.quitRequested()) quit = true;
    }
    app.shutdown();
    return 0;
}

} // namespace eng
