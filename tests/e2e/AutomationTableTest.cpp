// Every automation command, fed good and bad lines, answers byte for byte what the protocol
// has always answered: other tools parse these answers (error texts, field order, the
// unknown-command answer), so a change to how commands are looked up or checked must not
// show in them. The expected answers (automation-answers.jsonl) were written by the game
// before its commands became one table; the answers that describe the game itself (scene,
// state, store, log, calls, layer) are held to their fields only, so the game may grow.
#include "e2e/GameProcess.h"
#include "engine/Automation.h"
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using e2e::GameProcess;
using nlohmann::json;

namespace {

struct Case {
    std::string line;   // "@DIR@" stands for the run's data folder
    std::string answer; // the exact answer, or empty where only `keys` is held
    std::vector<std::string> keys;
};

std::vector<Case> loadCases() {
    std::ifstream in(std::string(REVERSI_SOURCE_DIR) + "/tests/e2e/automation-answers.jsonl");
    std::vector<Case> cases;
    for (std::string text; std::getline(in, text);) {
        json row = json::parse(text);
        Case c{row["line"], row.value("answer", ""), {}};
        if (row.contains("keys")) c.keys = row["keys"].get<std::vector<std::string>>();
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

TEST(AutomationTable, EveryCommandAnswersAsItAlwaysHas) {
    const std::vector<Case> cases = loadCases();
    ASSERT_GT(cases.size(), 40u);
    GameProcess g({"--seed", "1", "--screen", "640x1136", "--clock", "2026-01-01T18:30:00Z"});
    for (const Case& c : cases) {
        const std::string line = replaceAll(c.line, "@DIR@", g.dataDir());
        SCOPED_TRACE(line);
        const std::string answer = g.sendRaw(line);
        if (!c.keys.empty()) {
            json a = json::parse(answer, nullptr, false);
            ASSERT_TRUE(a.is_object()) << answer.substr(0, 200);
            EXPECT_EQ(a["ok"], true);
            std::vector<std::string> keys;
            for (const auto& [key, value] : a.items())
                keys.push_back(key);
            EXPECT_EQ(keys, c.keys);
        } else {
            EXPECT_EQ(replaceAll(answer, g.dataDir(), "@DIR@"), c.answer);
        }
    }
}

// A command of the table without a case here would change unseen; so would a case for a
// command the table no longer has.
TEST(AutomationTable, TheCasesCoverEveryCommandGoodAndBad) {
    std::set<std::string> good, bad;
    for (const Case& c : loadCases()) {
        json cmd = json::parse(c.line, nullptr, false);
        if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string()) continue;
        const bool ok = !c.keys.empty() || json::parse(c.answer).value("ok", false);
        (ok ? good : bad).insert(cmd["cmd"].get<std::string>());
    }
    std::set<std::string> names;
    for (const eng::Automation::CommandInfo& command : eng::Automation::commands()) {
        names.insert(command.name);
        EXPECT_TRUE(good.count(command.name)) << command.name << " has no line it takes";
        if (!command.args.empty()) {
            EXPECT_TRUE(bad.count(command.name)) << command.name << " has no line it refuses";
        }
    }
    for (const std::string& name : good)
        EXPECT_TRUE(names.count(name)) << name << " is not a command";
}
