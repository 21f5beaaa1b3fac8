/*
 * Turns each request into either a log line and false or a call log record and true, so a refused
 * address leaves no openURL record.
 */
#include "headless/RecordingUrlOpener.h"

#include "engine/CallLog.h"
#include "engine/Log.h"
#include "engine/UrlOpener.h"

#include <nlohmann/json.hpp>

namespace eng {

bool RecordingUrlOpener::open(const std::string& url) {
    if (!isOpenableUrl(url)) {
        log_.line("Refused URL: " + printableForLog(url));
        return false;
    }
    calls_.record("openURL", {{"url", url}});
    return true;
}

} // namespace eng
