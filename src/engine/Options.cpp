#include "engine/Options.h"
#include "engine/TrackingClient.h"
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>

namespace eng {

namespace {

bool parseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

} // namespace

std::optional<std::int64_t> Options::parseUtc(const std::string& t) {
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z')
        return std::nullopt;
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        long long x = 0;
        if (!parseInt(t.substr(pos, len), x)) return false;
        v = static_cast<int>(x);
        return true;
    };
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) ||
        !num(17, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

std::string Options::usage(const std::string& program, const std::vector<AppFlag>& appFlags) {
    std::string text =
        "Usage: " + program +
        " [options]\n"
        "  --help                 show this help and exit\n"
        "  --version              print the version and exit\n"
        "  --headless             no window; simulated clock; automation protocol on "
        "stdin/stdout\n"
        "  --data-dir DIR         folder of the saved store and screenshots\n"
        "  --config FILE          build settings (JSON) over the built-in defaults\n"
        "  --platform KIND        android | ios | other\n"
        "  --seed N               seed of the random source (headless)\n"
        "  --screen WxH           screen size in pixels (headless; window size on the desktop)\n"
        "  --renderer R           software | gl | auto: how the window draws (default auto:\n"
        "                         software unless a GPU is there)\n"
        "  --language ja|en       system language (headless)\n"
        "  --model NAME           device model name (headless)\n"
        "  --utc-offset HOURS     local time zone (headless)\n"
        "  --clock ISO            UTC time at start, e.g. 2026-01-01T18:30:00Z (headless)\n"
        "  --app-version V        app version (headless)\n"
        "  --app-id ID            app identifier (headless)\n"
        "  --review R             ok | request-error | launch-error (headless store review)\n"
        "  --tracking T           unavailable | denied | authorized | not-determined |\n"
        "                         restricted (headless tracking authorisation)\n";
    for (const AppFlag& f : appFlags) {
        std::string left = f.name + (f.valueSyntax.empty() ? "" : " " + f.valueSyntax);
        if (left.size() < 22) left.resize(22, ' ');
        text += "  " + left + " " + f.help + "\n";
    }
    return text;
}

std::optional<std::string> Options::parse(int argc, const char* const* argv, Options& o,
                                          const std::vector<AppFlag>& appFlags) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) -> bool {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--data-dir") {
            if (!value(v) || v.empty()) return "--data-dir needs a folder";
            o.dataDir = v;
        } else if (a == "--config") {
            if (!value(v) || v.empty()) return "--config needs a file";
            o.configFile = v;
        } else if (a == "--seed") {
            long long n = 0;
            if (!value(v) || !parseInt(v, n) || n < 0) return "--seed needs a non-negative integer";
            o.seed = static_cast<std::uint64_t>(n);
        } else if (a == "--screen") {
            auto x = (value(v) ? v.find('x') : std::string::npos);
            long long w = 0, h = 0;
            if (x == std::string::npos || !parseInt(v.substr(0, x), w) ||
                !parseInt(v.substr(x + 1), h) || w < 16 || h < 16 || w > 16384 || h > 16384)
                return "--screen needs WIDTHxHEIGHT in pixels, e.g. 1080x1920";
            o.screen = std::make_pair(static_cast<int>(w), static_cast<int>(h));
        } else if (a == "--renderer") {
            if (!value(v) || (v != "software" && v != "gl" && v != "auto"))
                return "--renderer needs software, gl or auto";
            o.renderer = v;
        } else if (a == "--platform") {
            if (!value(v)) return "--platform needs android, ios or other";
            if (v == "android")
                o.platform = PlatformKind::Android;
            else if (v == "ios")
                o.platform = PlatformKind::IOS;
            else if (v == "other")
                o.platform = PlatformKind::Other;
            else
                return "--platform needs android, ios or other, not '" + v + "'";
        } else if (a == "--language") {
            if (!value(v) || (v != "ja" && v != "en")) return "--language needs ja or en";
            o.language = v;
        } else if (a == "--model") {
            if (!value(v)) return "--model needs a name";
            o.model = v;
        } else if (a == "--utc-offset") {
            double h = 0;
            if (!value(v) || !parseDouble(v, h) || h < -14 || h > 14)
                return "--utc-offset needs hours from -14 to 14";
            o.utcOffsetHours = h;
        } else if (a == "--clock") {
            if (!value(v)) return "--clock needs a UTC time like 2026-01-01T18:30:00Z";
            auto t = parseUtc(v);
            if (!t) return "--clock needs a UTC time like 2026-01-01T18:30:00Z, not '" + v + "'";
            o.clockUtc = *t;
        } else if (a == "--app-version") {
            if (!value(v) || v.empty()) return "--app-version needs a version";
            o.appVersion = v;
        } else if (a == "--app-id") {
            if (!value(v) || v.empty()) return "--app-id needs an identifier";
            o.appId = v;
        } else if (a == "--review") {
            if (!value(v) || (v != "ok" && v != "request-error" && v != "launch-error"))
                return "--review needs ok, request-error or launch-error";
            o.review = v;
        } else if (a == "--tracking") {
            // The drivers map the word with the same function, so what is accepted here is
            // what they can build.
            if (!value(v) || !parseTrackingFlag(v))
                return "--tracking needs unavailable, denied, authorized, not-determined or "
                       "restricted";
            o.tracking = v;
        } else {
            auto flag = std::find_if(appFlags.begin(), appFlags.end(),
                                     [&](const AppFlag& f) { return f.name == a; });
            if (flag == appFlags.end()) return "unknown option '" + a + "' (try --help)";
            // A missing value reaches accept() as an empty one, which names what it needs.
            if (!flag->valueSyntax.empty()) value(v);
            if (flag->accept)
                if (auto err = flag->accept(v)) return err;
            o.appArgs.emplace_back(a, v);
        }
    }
    return std::nullopt;
}

} // namespace eng
