/*
 * Turns command-line arguments into an Options value, with one table of flag rows behind the
 * parser, the help text and the filter for a page's query. Each engine row carries a setter that
 * checks its value and writes it into Options; flags the app adds are matched after the engine's
 * and collected in appArgs. queryFlags produces arguments in the form parse reads, so values from
 * a query meet the same checks as typed ones. Failures come back as message text, not exceptions,
 * and parsing stops at the first one.
 */
#include "engine/Options.h"
#include "engine/ReviewClient.h"
#include "engine/TrackingClient.h"
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <iterator>

namespace eng {

namespace {

// The whole string must be one decimal number: from_chars takes no leading space or plus sign,
// reports overflow through ec, and the pointer test refuses leftovers. For "12x" the result is
// false although out already holds 12, so callers use out only after true.
bool parseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// strtod stops at the first character it cannot use, so comparing end with the string's end
// refuses text such as "9h".
bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

} // namespace

// Length and separators are checked first, so the fixed positions read below lie within the text.
std::optional<std::int64_t> Options::parseUtc(const std::string& t) {
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z')
        return std::nullopt;
    // A field has at most four characters, so the narrowing to int cannot lose anything.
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
    // Second 60 is let through for leap seconds; timegm carries it into the next minute, so
    // 23:59:60 gives the same count as 00:00:00 of the following day.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // std::tm counts years from 1900 and months from 0: 2026-01 is stored as 126 and 0.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC; mktime would apply the machine's own time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

namespace {

// One row a flag: the parser and the usage text both read it. A flag with a value takes the
// next argument; a missing value or one set() refuses fails with "<name> needs <needs>",
// followed by ", not '<value>'" where the row names bad values.
struct FlagRow {
    // Includes the leading dashes, since parse compares it with the whole argument.
    const char* name;
    const char* alias; // another spelling, or nullptr
    const char* value; // the value's syntax in --help; nullptr: the flag takes no value
    const char* help;  // a "\n" goes on under the help column
    const char* needs; // what a value must be, for the error message
    bool namesBadValue;
    // Returns false to refuse the value. For a flag without a value it is called with an empty
    // string.
    bool (*set)(const std::string& value, Options& o);
    // Rows that leave this out, such as --data-dir and --config, cannot be set from a page's
    // query.
    bool fromQuery = false; // the page's query may give it (Options::queryFlags)
};

// The device facts and test services a browser test asks for in the page's query.
constexpr bool kFromQuery = true;

bool oneOf(const std::string& v, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return v == w; });
}

// The setters most rows share: a switch, a text that may not be empty, any text.
template <auto field> bool setOn(const std::string&, Options& o) {
    o.*field = true;
    return true;
}
// The member pointer is a template argument, so each use is a plain function that fits
// FlagRow::set.
template <auto field> bool setText(const std::string& v, Options& o) {
    if (v.empty()) return false;
    o.*field = v;
    return true;
}
template <auto field> bool setAnyText(const std::string& v, Options& o) {
    o.*field = v;
    return true;
}

// The row order is also the order in the help text and in queryFlags. The lambdas must stay
// without captures, or they would not convert to the function pointer in FlagRow.
const FlagRow kFlags[] = {
    {"--help", "-h", nullptr, "show this help and exit", "", false, setOn<&Options::help>},
    {"--version", nullptr, nullptr, "print the version and exit", "", false,
     setOn<&Options::version>},
    {"--headless", nullptr, nullptr,
     "no window; simulated clock; automation protocol on stdin/stdout", "", false,
     setOn<&Options::headless>},
    {"--data-dir", nullptr, "DIR", "folder of the saved store and screenshots", "a folder", false,
     setText<&Options::dataDir>},
    {"--config", nullptr, "FILE", "build settings (JSON) over the built-in defaults", "a file",
     false, setText<&Options::configFile>},
    {"--platform", nullptr, "KIND", "android | ios | other", "android, ios or other", true,
     [](const std::string& v, Options& o) {
         if (v == "android")
             o.platform = PlatformKind::Android;
         else if (v == "ios")
             o.platform = PlatformKind::IOS;
         else if (v == "other")
             o.platform = PlatformKind::Other;
         else
             return false;
         return true;
     },
     kFromQuery},
    {"--seed", nullptr, "N", "seed of the random source (headless)", "a non-negative integer",
     false,
     [](const std::string& v, Options& o) {
         long long n = 0;
         if (!parseInt(v, n) || n < 0) return false;
         o.seed = static_cast<std::uint64_t>(n);
         return true;
     },
     kFromQuery},
    {"--screen", nullptr, "WxH", "screen size in pixels (headless; window size on the desktop)",
     "WIDTHxHEIGHT in pixels, e.g. 1080x1920", false,
     [](const std::string& v, Options& o) {
         // Splits at the first 'x': "1080x1920" gives 1080 and 1920, while "10x20x30" fails
         // because "20x30" is not a number. The limits are tested on the wide integers, before the
         // casts to int.
         auto x = v.find('x');
         long long w = 0, h = 0;
         if (x == std::string::npos || !parseInt(v.substr(0, x), w) ||
             !parseInt(v.substr(x + 1), h) || w < 16 || h < 16 || w > kLargestScreenSide ||
             h > kLargestScreenSide)
             return false;
         o.screen = std::make_pair(static_cast<int>(w), static_cast<int>(h));
         return true;
     },
     kFromQuery},
    {"--renderer", nullptr, "R",
     "software | gl | auto: how the window draws (default auto:\nsoftware unless a GPU is "
     "there)",
     "software, gl or auto", false,
     [](const std::string& v, Options& o) {
         if (!oneOf(v, {"software", "gl", "auto"})) return false;
         o.renderer = v;
         return true;
     }},
    {"--language", nullptr, "ja|en", "system language (headless)", "ja or en", false,
     [](const std::string& v, Options& o) {
         if (!oneOf(v, {"ja", "en"})) return false;
         o.language = v;
         return true;
     },
     kFromQuery},
    {"--model", nullptr, "NAME", "device model name (headless)", "a name", false,
     setAnyText<&Options::model>, kFromQuery},
    {"--utc-offset", nullptr, "HOURS", "local time zone (headless)", "hours from -14 to 14", false,
     [](const std::string& v, Options& o) {
         // Read as a double, so a half-hour zone such as 5.5 is accepted.
         double h = 0;
         if (!parseDouble(v, h) || h < -14 || h > 14) return false;
         o.utcOffsetHours = h;
         return true;
     },
     kFromQuery},
    {"--clock", nullptr, "ISO", "UTC time at start, e.g. 2026-01-01T18:30:00Z (headless)",
     "a UTC time like 2026-01-01T18:30:00Z", true,
     [](const std::string& v, Options& o) {
         auto t = Options::parseUtc(v);
         if (!t) return false;
         o.clockUtc = *t;
         return true;
     },
     kFromQuery},
    {"--app-version", nullptr, "V", "app version (headless)", "a version", false,
     setText<&Options::appVersion>, kFromQuery},
    {"--app-id", nullptr, "ID", "app identifier (headless)", "an identifier", false,
     setText<&Options::appId>, kFromQuery},
    {"--review", nullptr, "R", "ok | request-error | launch-error (headless store review)",
     "ok, request-error or launch-error", false,
     [](const std::string& v, Options& o) {
         // The test services map the word with the same function.
         if (!parseReviewOutcome(v)) return false;
         o.review = v;
         return true;
     },
     kFromQuery},
    {"--tracking", nullptr, "T",
     "unavailable | denied | authorized | not-determined |\nrestricted (headless tracking "
     "authorisation)",
     "unavailable, denied, authorized, not-determined or restricted", false,
     [](const std::string& v, Options& o) {
         // The test services map the word with the same function, so what is accepted here
         // is what they can build.
         if (!parseTrackingFlag(v)) return false;
         o.tracking = v;
         return true;
     },
     kFromQuery},
};

// "  --name VALUE           help": the help starts in one column, its further lines too.
std::string helpLine(std::string left, const std::string& help) {
    // Two spaces, 22 columns and one space make the 25 that further help lines are indented by. A
    // longer left part is not cut; its help just starts further right.
    if (left.size() < 22) left.resize(22, ' ');
    std::string text = "  " + left + " ";
    for (char c : help)
        text += c == '\n' ? std::string("\n") + std::string(25, ' ') : std::string(1, c);
    return text + "\n";
}

} // namespace

std::string Options::usage(const std::string& program, const std::vector<AppFlag>& appFlags) {
    std::string text = "Usage: " + program + " [options]\n";
    for (const FlagRow& f : kFlags)
        text += helpLine(f.value ? std::string(f.name) + " " + f.value : f.name, f.help);
    for (const AppFlag& f : appFlags)
        text += helpLine(f.name + (f.valueSyntax.empty() ? "" : " " + f.valueSyntax), f.help);
    return text;
}

// Query words that match no permitted flag are dropped without an error. Values are not checked
// here; parse does that. The result has no program name in front, while parse skips argv[0], so a
// caller must supply one.
std::vector<std::string>
Options::queryFlags(const std::vector<std::pair<std::string, std::string>>& query,
                    const std::vector<AppFlag>& appFlags) {
    // When the query repeats a word, its first value counts.
    auto valueOf = [&](const std::string& flag) -> const std::string* {
        for (const auto& [word, value] : query)
            if ("--" + word == flag) return &value;
        return nullptr;
    };
    std::vector<std::string> out;
    auto give = [&](const std::string& flag, bool hasValue, bool list) {
        const std::string* v = valueOf(flag);
        if (!v) return;
        if (!hasValue) {
            // A switch is on by being present, even with an empty value; only "0" and "false"
            // leave it out.
            if (*v != "0" && *v != "false") out.push_back(flag);
            return;
        }
        // A list flag is repeated once per item: "a,b" becomes flag, a, flag, b. Empty items are
        // kept for the flag's own check.
        for (std::size_t from = 0;;) {
            const std::size_t comma = list ? v->find(',', from) : std::string::npos;
            out.push_back(flag);
            // With no comma left, npos minus from is a huge count, which substr cuts at the end of
            // the text.
            out.push_back(v->substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    };
    for (const FlagRow& f : kFlags)
        if (f.fromQuery) give(f.name, f.value != nullptr, false);
    for (const AppFlag& f : appFlags)
        if (f.fromQuery) give(f.name, !f.valueSyntax.empty(), f.list);
    return out;
}

// Returns nothing on success, otherwise the error message; o then keeps what the earlier flags
// set. An app flag named like an engine flag is never reached, because the table is searched
// first.
std::optional<std::string> Options::parse(int argc, const char* const* argv, Options& o,
                                          const std::vector<AppFlag>& appFlags) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        auto row = std::find_if(std::begin(kFlags), std::end(kFlags), [&](const FlagRow& f) {
            return a == f.name || (f.alias && a == f.alias);
        });
        if (row != std::end(kFlags)) {
            const std::string needs = std::string(row->name) + " needs " + row->needs;
            if (row->value) {
                if (i + 1 >= argc) return needs;
                // The next argument is taken as it stands, even with a leading dash, which lets
                // "--utc-offset -5" work.
                v = argv[++i];
            }
            if (!row->set(v, o)) return row->namesBadValue ? needs + ", not '" + v + "'" : needs;
            continue;
        }
        auto flag = std::find_if(appFlags.begin(), appFlags.end(),
                                 [&](const AppFlag& f) { return f.name == a; });
        if (flag == appFlags.end()) return "unknown option '" + a + "' (try --help)";
        // A missing value reaches accept() as an empty one, which names what it needs.
        if (!flag->valueSyntax.empty() && i + 1 < argc) v = argv[++i];
        if (flag->accept)
            if (auto err = flag->accept(v)) return err;
        // Repeats are kept in command-line order, so a list flag arrives as several entries; a
        // switch has an empty value.
        o.appArgs.emplace_back(a, v);
    }
    return std::nullopt;
}

} // namespace eng
