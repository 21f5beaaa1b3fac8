/*
 * Gives fixed answers as plain text or one-line JSON, with keys in the order written here.
 */
#include "common/AllClearAnswers.h"

#include <nlohmann/json.hpp>

namespace game {

namespace {

using json = nlohmann::ordered_json;

// Invalid UTF-8, which a caller's bundle may hold, becomes replacement characters; the default
// handler would throw.
std::string compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string AllClearAnswers::country() {
    return "JP";
}

std::string AllClearAnswers::commonInfo() {
    return compact(json::array({
        {{"Kind", "iPhoneSize"}, {"Data", "1125,2436"}},
        {{"Kind", "iPadModel"}, {"Data", "iPad8"}},
    }));
}

std::string AllClearAnswers::property(const std::string& bundle) {
    return compact(json::array({
        {{"Bundle", "All"}, {"Maintenance", "false"}},
        {{"Bundle", bundle},
         {"AndroidID", bundle},
         {"AndroidVer", "1.0.0"},
         {"AndroidAdMob", "false"},
         {"AndroidAdMobVideo", "false"},
         {"ReviewVer", "0.0.0"},
         {"Maintenance", "false"}},
    }));
}

// The JSON literal null, not an empty answer, so it still parses as JSON.
std::string AllClearAnswers::notification() {
    return "null";
}

} // namespace game
