#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace infosrv {

// The four questions the game asks at every start, in the order it asks them.
enum class Question { Country = 0, CommonInfo, Property, Notification };
inline constexpr std::size_t kQuestionCount = 4;
const char* questionKey(Question q); // "country", "commonInfo", "property", "notification"

// How one question is answered. Every field is optional; an empty rule gives the all-clear.
struct AnswerRule {
    std::optional<std::string> text; // body text: a JSON string as written, else its JSON dump
    bool textIsJson = false;         // the text came from a JSON value (not a JSON string)
    std::optional<std::string> raw;  // exact body text; wins over `text`
    double delaySeconds = 0.0;
    int status = 200;
    std::optional<std::size_t> bodyBytes; // cut or pad the body with blanks to this length
};

// What the server is told to answer. Made once per load, shared read-only between threads.
struct Scenario {
    std::array<AnswerRule, kQuestionCount> rules;

    const AnswerRule& rule(Question q) const { return rules[static_cast<std::size_t>(q)]; }

    // Reads a scenario from its JSON text. Unknown keys, wrong types and out-of-range
    // values are refused with a message naming the key, so a typo never silently turns
    // into an all-clear answer.
    static std::variant<Scenario, std::string> parse(const std::string& text);
    static std::variant<Scenario, std::string> load(const std::string& path);
};

// One finished answer to send.
struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    double delaySeconds = 0.0;
};

// The answer to a question under a scenario. `bundle` is the form field of the request; the
// all-clear property answer names it in the app's row, as the real server does.
Reply answer(const Scenario& scenario, Question q, const std::string& bundle);

// Limits, also checked by the tests.
inline constexpr double kMaxDelaySeconds = 600.0;
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;
inline constexpr std::size_t kMaxScenarioFileBytes = 1024u * 1024u;

} // namespace infosrv
