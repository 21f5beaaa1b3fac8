/*
 * Stores each recorded call as one JSON object, appended in the order of the calls.
 */
#include "engine/CallLog.h"
#include <nlohmann/json.hpp>

namespace eng {

CallLog::CallLog() = default;
CallLog::~CallLog() = default;

void CallLog::record(const std::string& type) {
    record(type, nlohmann::json::object());
}

void CallLog::record(const std::string& type, nlohmann::json details) {
    // Replaces any "type" already in the details, which must be an object or null.
    details["type"] = type;
    calls_.push_back(std::move(details));
}

} // namespace eng
