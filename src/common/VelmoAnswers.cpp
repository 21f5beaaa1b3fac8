/*
 * Turns the info server's answers into the flags, lists and texts that the start-up checks decide
 * on, with the small parsers this needs. The handlers of JSON answers first check that the answer
 * is a list and then apply it row by row. A refusal is logged, raises NonNetworkFlag and stops
 * that answer, but what earlier rows changed stays. HandleProperty has to run before VersionCheck,
 * which compares the version texts it stored. No handler sends a request or waits for one.
 */
#include "common/VelmoAnswers.h"
#include "common/Velmo.h"
#include "engine/HttpClient.h"
#include "engine/JsonReader.h"
#include "engine/Log.h"
#include "engine/UrlOpener.h"
#include "engine/Utf8.h"
#include "progress/DataMng.h"
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

namespace game {

namespace {

// Matches anywhere in the body and minds the case, so the word inside a JSON text counts and
// "error" does not.
bool containsError(const std::string& body) {
    return body.find("Error") != std::string::npos;
}

// Reading one text value of an answer object: absent, a text, or something else (refused).
enum class Got { Absent, Text, Bad };
// Writes to out only for Text; the callers decide what Absent means. A JSON null or number is Bad,
// not Absent.
Got readText(const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return Got::Absent;
    if (!it->is_string()) return Got::Bad;
    out = it->get<std::string>();
    return Got::Text;
}

// Expects a value of 0 or more: 120 goes to 12, then 1, and gives 3, while 0 counts as one digit.
int digitCount(std::int64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

} // namespace

std::string VelmoAnswers::ForLog(const std::string& text) {
    return eng::printableForLog(text, 4096);
}

// When no code point count can be had, the length in bytes is used instead, so callers always get
// a number to compare.
std::size_t VelmoAnswers::CharCount(const std::string& s) {
    return eng::utf8CodePointCount(s).value_or(s.size());
}

// Accepts blanks around the number and one sign directly before the digits: " -12 " gives -12,
// while "- 12", "12a" and a lone "+" give nothing.
std::optional<std::int32_t> VelmoAnswers::ParseInt32(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    bool neg = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Allows one past the largest int so that "-2147483648" gets through; without the minus,
        // the range check below refuses that value. Checking at each digit also keeps v far from
        // the 64-bit limit, however long the text.
        if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max() ||
        v < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Drops the dots and reads the digits as one number: "1.2.3" gives 123 and "0.9.1" gives 91. Any
// other character, a text with no digit or a number beyond the int range gives nothing.
std::optional<std::int32_t> VelmoAnswers::VersionNumber(std::string_view text) {
    std::int64_t v = 0;
    bool any = false;
    for (char c : text) {
        if (c == '.') continue;
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        any = true;
        if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

bool VelmoAnswers::StoreIsNewer(std::int32_t own, std::int32_t store) {
    // The maker's rule: when the two numbers differ in length, only ours is scaled, once.
    std::int64_t o = own;
    // Own "1.2" and store "1.2.1" are 12 and 121; scaled to 120, ours is lower and the store is
    // newer. The 64-bit o has room for ten times the largest int.
    if (digitCount(own) != digitCount(store)) o *= 10;
    return o < store;
}

// Ignores blanks around the word and the case of its letters, so a stored "True" is read as true;
// "1" or an empty text is neither value.
std::optional<bool> VelmoAnswers::ParseBoolText(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    auto eq = [&](const char* word) {
        std::string_view w(word);
        if (t.size() != w.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != w[i]) return false;
        }
        return true;
    };
    if (eq("true")) return true;
    if (eq("false")) return false;
    return std::nullopt;
}

bool VelmoAnswers::IsWebAddress(const std::string& url) {
    auto starts = [&](std::string_view scheme) {
        if (url.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return (starts("https://") || starts("http://")) && eng::isOpenableUrl(url);
}

// --- Velmo's answer handling: what each answer of the start-up checks changes ---

bool Velmo::HandleCountry(bool done, const std::string& body, int localHour, int utcHour,
                          eng::Log& log) {
    // A finished request is enough, because the length of the body decides: an empty body or a
    // longer error page falls through to the clock.
    if (done && VelmoAnswers::CharCount(body) == 2) {
        DataMng::Area = body;
        log.line("country_code: " + VelmoAnswers::ForLog(body));
        return true;
    }
    // Nine hours ahead of UTC is taken as Japan. At 3:00 UTC the local hour is 12, a difference of
    // 9; at 20:00 UTC it is 5 on the next day, so 5 - 20 = -15. With any other difference Area
    // keeps what it had.
    int diff = localHour - utcHour;
    if (diff == 9 || diff == -15) DataMng::Area = "JP";
    log.line("LanguageSetting: " +
             (DataMng::Area ? VelmoAnswers::ForLog(*DataMng::Area) : std::string()));
    return false;
}

void Velmo::Refuse(const std::string& body, eng::Log& log) {
    log.line("Failed: " + VelmoAnswers::ForLog(body));
    NonNetworkFlag = true;
}

std::optional<nlohmann::json> Velmo::AcceptedList(const eng::HttpRequest& req, eng::Log& log) {
    // A failed request, an answer with "Error" in it, an empty answer or one that is not a
    // JSON list: each is refused the same way, and the step goes on without it.
    if (!req.success) {
        log.line(VelmoAnswers::ForLog(req.error));
        NonNetworkFlag = true;
        return std::nullopt;
    }
    const std::string& body = req.body;
    if (containsError(body) || body.empty()) {
        Refuse(body, log);
        return std::nullopt;
    }
    auto json = eng::parseJsonCapped(body);
    if (!json || !json->is_array()) {
        Refuse(body, log);
        return std::nullopt;
    }
    return json;
}

// Only adds to the device lists, so receiving the same rows again after a "Retry" changes nothing.
// Rows of another kind, or without one, are passed over.
void Velmo::HandleCommonInfo(const eng::HttpRequest& req, eng::Log& log) {
    auto json = AcceptedList(req, log);
    if (!json) return;
    const std::string& body = req.body;
    // What the lists already hold, so each row's duplicate check is one look-up.
    std::unordered_set<std::string> models(iPadModelList.begin(), iPadModelList.end());
    std::set<std::pair<float, float>> sizes(iPhoneList.begin(), iPhoneList.end());
    for (const auto& row : *json) {
        if (!row.is_object()) return Refuse(body, log);
        std::string kind, data;
        Got k = readText(row, "Kind", kind);
        if (k == Got::Bad) return Refuse(body, log);
        if (k == Got::Absent) continue;
        if (kind == "iPadModel") {
            if (readText(row, "Data", data) != Got::Text) return Refuse(body, log);
            if (models.insert(data).second) {
                iPadModelList.push_back(data);
                log.line(VelmoAnswers::ForLog(data));
            }
        } else if (kind == "iPhoneSize") {
            if (readText(row, "Data", data) != Got::Text) return Refuse(body, log);
            std::size_t comma = data.find(',');
            if (comma == std::string::npos) return Refuse(body, log);
            // Only the first two parts count: "1125,2436" and "1125,2436,3" both give 1125 by
            // 2436.
            std::size_t comma2 = data.find(',', comma + 1);
            auto w = VelmoAnswers::ParseInt32(std::string_view(data).substr(0, comma));
            auto h = VelmoAnswers::ParseInt32(std::string_view(data).substr(
                comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1));
            if (!w || !h) return Refuse(body, log);
            std::pair<float, float> size{static_cast<float>(*w), static_cast<float>(*h)};
            if (sizes.insert(size).second) iPhoneList.push_back(size);
        }
    }
}

void Velmo::HandleProperty(const eng::HttpRequest& req, eng::Log& log) {
    auto json = AcceptedList(req, log);
    if (!json) return;
    const std::string& body = req.body;
    // A boolean value of a row; absent or not a boolean text refuses the answer.
    auto readBool = [](const nlohmann::json& row, const std::string& key) -> std::optional<bool> {
        std::string t;
        if (readText(row, key.c_str(), t) != Got::Text) return std::nullopt;
        return VelmoAnswers::ParseBoolText(t);
    };
    for (const auto& row : *json) {
        if (!row.is_object()) return Refuse(body, log);
        std::string bundle;
        Got b = readText(row, "Bundle", bundle);
        if (b == Got::Bad) return Refuse(body, log);
        // This row gives only the maintenance switch and must not reach the code below, which
        // would demand the ad values and overwrite AppID and Version.
        if (b == Got::Text && bundle == "All") {
            auto m = readBool(row, "Maintenance");
            if (!m) return Refuse(body, log);
            MaintenanceFlag = *m;
            continue;
        }
        // This app's row. An absent text key gives none (an empty text).
        for (auto [key, field] : {std::pair{OS + "ID", &AppID}, std::pair{OS + "Ver", &Version},
                                  std::pair{std::string("ReviewVer"), &ReviewVer}}) {
            // With OS "Android" the keys are "AndroidID", "AndroidVer" and "ReviewVer". An emptied
            // Version has no digits, so VersionCheck then skips its comparison.
            std::string t;
            Got g = readText(row, key.c_str(), t);
            if (g == Got::Bad) return Refuse(body, log);
            *field = g == Got::Text ? t : std::string();
        }
        auto ad = readBool(row, OS + "AdMob");
        if (!ad) return Refuse(body, log);
        AdMobFlag = *ad;
        auto adv = readBool(row, OS + "AdMobVideo");
        if (!adv) return Refuse(body, log);
        AdMobVideoFlag = *adv;
        // Maintenance already set, as by an earlier "All" row, stands: this row's value is then
        // neither read nor required.
        if (!MaintenanceFlag) {
            auto m = readBool(row, "Maintenance");
            if (!m) return Refuse(body, log);
            MaintenanceFlag = *m;
        }
    }
}

void Velmo::VersionCheck(const std::string& ownVersion, eng::Log& log) {
    // A build whose version equals ReviewVer is not compared with the store at all.
    if (ownVersion == ReviewVer) return;
    auto own = VelmoAnswers::VersionNumber(ownVersion);
    auto store = VelmoAnswers::VersionNumber(Version);
    // A version with anything but digits and dots cannot be ordered, so the start goes on without
    // an update notice.
    if (!own || !store) {
        log.line("Version check skipped: cannot compare \"" + VelmoAnswers::ForLog(ownVersion) +
                 "\" with \"" + VelmoAnswers::ForLog(Version) + "\"");
        return;
    }
    if (VelmoAnswers::StoreIsNewer(*own, *store)) UpdateFlag = true;
}

void Velmo::HandleNotification(const eng::HttpRequest& req, bool japanese, eng::Log& log) {
    if (!req.success) {
        log.line(VelmoAnswers::ForLog(req.error));
        NonNetworkFlag = true;
        return;
    }
    const std::string& body = req.body;
    // Does not go through AcceptedList, because "null" is a regular answer here: no news, and no
    // refusal.
    if (!containsError(body) && body != "null") {
        auto json = eng::parseJsonCapped(body);
        if (!json || !json->is_array()) return Refuse(body, log);
        // Set before the rows are read, so a refused row leaves it set along with NonNetworkFlag;
        // ShowAlert then opens the network panel, which comes first.
        NewsFlag = true;
        for (const auto& entry : *json) {
            if (!entry.is_object()) return Refuse(body, log);
            std::string text;
            Got d = readText(entry, japanese ? "DiscriptJP" : "DiscriptEN", text);
            if (d == Got::Bad) return Refuse(body, log);
            // With several entries the last one's description stands, while the link is that of
            // the last entry that has one.
            newsText = d == Got::Text ? text : std::string();
            if (NewsDiscript) NewsDiscript->text = newsText;
            std::string link;
            Got l = readText(entry, "LinkURL", link);
            if (l == Got::Bad) return Refuse(body, log);
            if (l == Got::Text) {
                NewsLinkFlag = true;
                LinkURL = link;
            }
        }
    } else if (body == "null") {
        log.line("Notification is " + body);
    } else {
        Refuse(body, log);
    }
}

} // namespace game
