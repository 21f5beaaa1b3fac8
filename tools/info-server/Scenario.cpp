/*
 * Turns JSON text that says how each start-up question is answered into one rule per question, and
 * a rule into the reply to send. load() reads a file and hands its text to parse(), which gives
 * back either a complete Scenario or a single error text, so a caller never sees a half-filled
 * one. answer() only reads the finished Scenario, and falls back to the game's all-clear texts
 * where a rule gives no body.
 */
#include "Scenario.h"
#include "common/AllClearAnswers.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace infosrv {
namespace {

using json = nlohmann::ordered_json;

// The root object uses the first level: 32 nested containers pass, a 33rd is refused.
constexpr int kMaxDepth = 32;
// A question left out of this list is never found by questionFromKey, so its key would be refused
// as unknown.
constexpr std::array<Question, kQuestionCount> kQuestions{
    Question::Country, Question::CommonInfo, Question::Property, Question::Notification};

// Deeply nested input would make dump() and the destructor recurse without bound, so a
// scenario gets a modest depth limit before anything else touches it.
bool depthWithin(const json& value, int remaining) {
    // Plain values cost no depth, so they still pass inside the deepest container allowed.
    if (!value.is_structured()) return true;
    if (remaining <= 0) return false;
    for (const auto& child : value) {
        if (!depthWithin(child, remaining - 1)) return false;
    }
    return true;
}

// Searches through questionKey's own names, so both directions agree; the match is exact,
// including case.
std::optional<Question> questionFromKey(const std::string& key) {
    for (Question q : kQuestions) {
        if (key == questionKey(q)) return q;
    }
    return std::nullopt;
}

// Compact output with keys in the order they were written. The replace handler substitutes bytes
// that are not valid UTF-8, where the default one would throw.
std::string dumpJson(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads one of the per-question tables ("delays", "status", "raw", "bodyBytes"), calling
// `apply` for each entry; returns an error text or nothing.
template <typename Apply>
std::optional<std::string> readTable(const json& root, const char* name, Scenario& scenario,
                                     Apply apply) {
    auto it = root.find(name);
    if (it == root.end()) return std::nullopt;
    if (!it->is_object()) return std::string("\"") + name + "\" must be an object";
    for (const auto& [key, value] : it->items()) {
        auto q = questionFromKey(key);
        if (!q) return std::string("\"") + name + "\": unknown question \"" + key + "\"";
        auto& rule = scenario.rules[static_cast<std::size_t>(*q)];
        // The rule is filled in place, so entries before a bad one are already stored; parse()
        // drops the whole scenario on an error.
        if (auto error = apply(rule, value)) {
            // For example, {"delays": {"country": -1}} gives: "delays.country": must be between 0
            // and 600 seconds.
            return std::string("\"") + name + "." + key + "\": " + *error;
        }
    }
    return std::nullopt;
}

} // namespace

const char* questionKey(Question q) {
    switch (q) {
    case Question::Country:
        return "country";
    case Question::CommonInfo:
        return "commonInfo";
    case Question::Property:
        return "property";
    case Question::Notification:
        return "notification";
    }
    return "?";
}

std::variant<Scenario, std::string> Scenario::parse(const std::string& text) {
    // With exceptions turned off, a syntax error comes back as a discarded value.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::string("not valid JSON");
    if (!root.is_object()) return std::string("the scenario must be a JSON object");
    if (!depthWithin(root, kMaxDepth)) return std::string("nested too deeply");

    Scenario scenario;
    for (const auto& [key, value] : root.items()) {
        // These keys are handled after the loop; a new table must be named here as well as read
        // below, or it is refused as unknown.
        if (key == "delays" || key == "status" || key == "raw" || key == "bodyBytes" ||
            key == "comment") {
            continue;
        }
        auto q = questionFromKey(key);
        if (!q) return "unknown key \"" + key + "\"";
        auto& rule = scenario.rules[static_cast<std::size_t>(*q)];
        // "country": "JP" sends JP without quotes as plain text, while {"a": 1} sends {"a":1} as
        // JSON. A null is no way to unset a rule: it sends the JSON text null.
        if (value.is_string()) {
            rule.text = value.get<std::string>();
        } else {
            rule.text = dumpJson(value);
            rule.textIsJson = true;
        }
    }

    auto error = readTable(root, "delays", scenario,
                           [](AnswerRule& rule, const json& v) -> std::optional<std::string> {
                               if (!v.is_number()) return "must be a number of seconds";
                               double s = v.get<double>();
                               // Both ends are allowed. The message spells the limit out, so it
                               // must change together with kMaxDelaySeconds.
                               if (!std::isfinite(s) || s < 0.0 || s > kMaxDelaySeconds) {
                                   return "must be between 0 and 600 seconds";
                               }
                               rule.delaySeconds = s;
                               return std::nullopt;
                           });
    if (error) return *error;

    error = readTable(root, "status", scenario,
                      [](AnswerRule& rule, const json& v) -> std::optional<std::string> {
                          // A number written as 200.0 is a float and is refused.
                          if (!v.is_number_integer()) return "must be an integer HTTP status";
                          auto code = v.get<long long>();
                          if (code < 200 || code > 599) return "must be between 200 and 599";
                          rule.status = static_cast<int>(code);
                          return std::nullopt;
                      });
    if (error) return *error;

    error = readTable(root, "raw", scenario,
                      [](AnswerRule& rule, const json& v) -> std::optional<std::string> {
                          if (!v.is_string()) return "must be a text";
                          rule.raw = v.get<std::string>();
                          return std::nullopt;
                      });
    if (error) return *error;

    error = readTable(root, "bodyBytes", scenario,
                      [](AnswerRule& rule, const json& v) -> std::optional<std::string> {
                          // The parser stores whole numbers as unsigned unless they carry a minus
                          // sign, so -1 and 10.0 both stop here.
                          if (!v.is_number_unsigned()) return "must be a whole number of bytes";
                          auto n = v.get<unsigned long long>();
                          if (n > kMaxBodyBytes) return "must be at most 67108864";
                          rule.bodyBytes = static_cast<std::size_t>(n);
                          return std::nullopt;
                      });
    if (error) return *error;

    if (auto it = root.find("comment"); it != root.end() && !it->is_string()) {
        return std::string("\"comment\" must be a text");
    }
    return scenario;
}

std::variant<Scenario, std::string> Scenario::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    std::string text;
    // One byte more than the limit is asked for: a file of exactly 1048576 bytes passes, and a
    // longer one shows itself by filling the extra byte.
    text.resize(kMaxScenarioFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early sets the fail bit on every normal load, so only bad() tells a real
    // read error.
    if (in.bad()) return "cannot read " + path;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxScenarioFileBytes) return path + ": larger than 1 MiB";
    auto result = parse(text);
    if (auto* message = std::get_if<std::string>(&result)) return path + ": " + *message;
    return result;
}

Reply answer(const Scenario& scenario, Question q, const std::string& bundle) {
    const AnswerRule& rule = scenario.rule(q);
    Reply reply;
    reply.status = rule.status;
    reply.delaySeconds = rule.delaySeconds;

    bool json = false;
    // Tests whether raw is set, not whether it has content: an empty raw text still wins and sends
    // an empty body.
    if (rule.raw) {
        reply.body = *rule.raw;
    } else if (rule.text) {
        reply.body = *rule.text;
        json = rule.textIsJson;
    } else {
        switch (q) {
        // The game's own answers when no maker's server is configured: the same texts.
        case Question::Country:
            reply.body = game::AllClearAnswers::country();
            break;
        case Question::CommonInfo:
            reply.body = game::AllClearAnswers::commonInfo();
            json = true;
            break;
        case Question::Property:
            reply.body = game::AllClearAnswers::property(bundle);
            json = true;
            break;
        case Question::Notification:
            reply.body = game::AllClearAnswers::notification();
            break;
        }
    }
    // Blanks are JSON white space, so padding keeps a JSON answer valid: a test of the
    // game's size cap then fails on the size and not on the syntax. Cutting gives a
    // truncated answer, which is the other thing worth testing.
    if (rule.bodyBytes) reply.body.resize(*rule.bodyBytes, ' ');
    // The type follows where the body came from, not its final bytes: raw text goes out as plain
    // text even if it holds JSON, and a JSON answer cut short by bodyBytes is still labelled JSON.
    reply.contentType = json ? "application/json" : "text/plain; charset=UTF-8";
    return reply;
}

} // namespace infosrv
