/*
 * Passes short notices to the call record and the speaker, and deletes files, reporting failures
 * to the log rather than the caller.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace eng {

void Platform::announce(const std::string& text) {
    if (text.empty()) return;
    // Recording does not replace speaking: a headless run with a speaker does both.
    if (headless) calls.record("announce", {{"text", text}});
    if (speaker) speaker(text);
}

void Platform::deleteFile(const std::string& path) {
    if (path.empty()) return;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        log.line("Could not delete " + path + ": " + std::strerror(errno));
    }
}

} // namespace eng
