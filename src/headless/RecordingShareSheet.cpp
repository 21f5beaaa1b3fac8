/*
 * Turns each share request into one "share" log entry, passing empty texts, links and paths
 * through unchanged.
 */
#include "headless/RecordingShareSheet.h"

#include "engine/CallLog.h"

#include <nlohmann/json.hpp>

namespace eng {

void RecordingShareSheet::share(const std::string& text, const std::string& url,
                                const std::string& imagePath) {
    calls_.record("share", {{"text", text}, {"url", url}, {"image", imagePath}});
}

} // namespace eng
