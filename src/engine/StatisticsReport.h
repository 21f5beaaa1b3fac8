#pragma once
#include <string>

namespace eng {

// The usage-statistics report body, one JSON object, as both the desktop sender and the
// browser build send it. Only a screen view carries a name. Bytes that are not UTF-8 are
// replaced, so a stray name never fails a report. Free of curl and SDL so the browser build
// shares it.
std::string statisticsReportBody(const std::string& event, const std::string& name,
                                 const std::string& appName, const std::string& appVersion,
                                 const std::string& clientId, const std::string& account);

} // namespace eng
