/*
 * Answers the start-up checks from fixed all-clear texts, in place of a server. The path is looked
 * at first, then the method, then the form; an unknown path yields nothing, so the caller can tell
 * it from a refused request.
 */
#include "common/OwnInfoAnswers.h"
#include "common/AllClearAnswers.h"

namespace game {

namespace {

// A required form field, given once and not empty; as the info server reads it.
std::optional<std::string> field(const eng::HttpForm& form, const char* name) {
    // An empty first value still counts as given, so an empty "Mode" followed by "Property" is
    // refused as a duplicate.
    std::optional<std::string> value;
    for (const auto& [n, v] : form) {
        if (n != name) continue;
        if (value) return std::nullopt; // twice: ambiguous
        value = v;
    }
    if (value && value->empty()) return std::nullopt;
    return value;
}

eng::OwnAnswer ok(std::string body) {
    return {200, std::move(body)};
}

} // namespace

std::optional<eng::OwnAnswer> ownInfoAnswer(const std::string& method, const std::string& path,
                                            const eng::HttpForm& form) {
    if (path == "/appli/ipcheck_v2.php") {
        if (method != "GET") return eng::OwnAnswer{405, "Method Not Allowed: use GET\n"};
        return ok(AllClearAnswers::country());
    }
    if (path != "/appli/AppProperty/mysql_GetData.php") return std::nullopt;
    if (method != "POST") return eng::OwnAnswer{405, "Method Not Allowed: use POST\n"};
    const eng::OwnAnswer bad{400, "Bad Request\n"};
    auto mode = field(form, "Mode");
    if (!mode) return bad;
    if (*mode == "CommonInfo") return ok(AllClearAnswers::commonInfo());
    // CommonInfo is answered above without a bundle; for the two modes below a missing one is
    // refused.
    auto bundle = field(form, "Bundle");
    if (*mode == "Property") return bundle ? ok(AllClearAnswers::property(*bundle)) : bad;
    if (*mode == "Nortification")
        return bundle && field(form, "OS") ? ok(AllClearAnswers::notification()) : bad;
    return bad;
}

} // namespace game
