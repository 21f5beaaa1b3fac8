// Kept apart from desktop/Statistics.cpp, whose sender needs libcurl: the recording client
// is all a test-mode build without it needs.
#include "headless/RecordingStatistics.h"
#include "engine/CallLog.h"
#include <nlohmann/json.hpp>

namespace eng {

void RecordingStatistics::record(const char* call, const std::string& name) {
    calls_.record(
        "statistics",
        {{"call", call}, {"name", name}, {"appName", appName_}, {"appVersion", appVersion_}});
}

} // namespace eng
