/*
 * Builds the usage report as a JSON object and returns it as text on a single line, without
 * sending it.
 */
#include "engine/StatisticsReport.h"
#include <nlohmann/json.hpp>

namespace eng {

std::string statisticsReportBody(const std::string& event, const std::string& name,
                                 const std::string& appName, const std::string& appVersion,
                                 const std::string& clientId, const std::string& account) {
    nlohmann::json body = {{"event", event},
                           {"appName", appName},
                           {"appVersion", appVersion},
                           {"clientId", clientId},
                           {"account", account}};
    if (event == "screenView") body["name"] = name;
    // -1 means no line breaks or indents. The default error handler would throw on broken UTF-8.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace eng
