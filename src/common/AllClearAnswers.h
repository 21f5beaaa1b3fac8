#pragma once
#include <string>

namespace game {

// The maker's info server's answers when nothing is to be told: the player is in Japan, the
// common device lists add nothing new, the app is not under maintenance and its store version
// is 1.0.0, and there is no notification. The game answers its own start-up checks with
// these when no maker's server is configured, and the local info server gives the same for
// every question its scenario leaves out, so the two can never drift apart.
struct AllClearAnswers {
    static std::string country();    // "JP" (plain text)
    static std::string commonInfo(); // JSON list of {"Kind","Data"}
    // JSON list: the shared row, and the app's row naming `bundle` (the request's form field,
    // as the real server does).
    static std::string property(const std::string& bundle);
    static std::string notification(); // "null"
};

} // namespace game
