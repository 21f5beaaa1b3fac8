// The page's query words in the browser's test mode become the flags the flag table lets the
// query give, as the page has always taken them: every word a test page uses gives its flag,
// a switch is off only for "0" or "false", dev-open lists several stages, and no word gives a
// flag the query may not set (a folder, a settings file, the renderer).
#include "app/GameIdentity.h"
#include "engine/Options.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;
using Words = std::vector<std::string>;

Words flagsOf(const Query& query) {
    return eng::Options::queryFlags(query, game::identity().flags);
}

} // namespace

TEST(OptionsQuery, TheWordsThePageTookGiveTheirFlags) {
    // The query words of the page's test mode, each with a value its flag takes.
    const Query every = {{"seed", "3"},
                         {"platform", "android"},
                         {"language", "en"},
                         {"screen", "1080x1920"},
                         {"utc-offset", "9"},
                         {"clock", "2026-01-01T18:30:00Z"},
                         {"model", "Pixel 7"},
                         {"app-version", "2.1"},
                         {"app-id", "com.example.reversi"},
                         {"review", "request-error"},
                         {"tracking", "denied"},
                         {"dev-open", "5:64"},
                         {"stage-select", "1"}};
    for (const auto& [word, value] : every) {
        SCOPED_TRACE(word);
        Words expected = {"--" + word};
        if (word != "stage-select") expected.push_back(value);
        EXPECT_EQ(flagsOf({{word, value}}), expected);
    }
    // All at once they parse, in the table's order, into what they say.
    Words words = flagsOf(every);
    words.insert(words.begin(), {"reversi", "--headless"});
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    eng::Options o;
    ASSERT_EQ(
        eng::Options::parse(static_cast<int>(argv.size()), argv.data(), o, game::identity().flags),
        std::nullopt);
    EXPECT_EQ(o.seed, 3u);
    EXPECT_EQ(o.platform, eng::PlatformKind::Android);
    EXPECT_EQ(o.screen, std::make_pair(1080, 1920));
    EXPECT_EQ(o.model, "Pixel 7");
    EXPECT_EQ(o.tracking, "denied");
    EXPECT_EQ(o.appArgs.size(), 2u);
}

TEST(OptionsQuery, SwitchesListsAndRepeatedWords) {
    struct Case {
        Query query;
        Words flags;
    };
    const Case cases[] = {
        {{{"stage-select", "1"}}, {"--stage-select"}},
        {{{"stage-select", ""}}, {"--stage-select"}},
        {{{"stage-select", "true"}}, {"--stage-select"}},
        {{{"stage-select", "0"}}, {}},
        {{{"stage-select", "false"}}, {}},
        {{{"dev-open", "5:64,6:10"}}, {"--dev-open", "5:64", "--dev-open", "6:10"}},
        {{{"dev-open", "5:64,"}}, {"--dev-open", "5:64", "--dev-open", ""}},
        // Only dev-open is a list; a comma elsewhere is the value's own (and its flag refuses it).
        {{{"model", "a,b"}}, {"--model", "a,b"}},
        // An empty value goes to the flag, which names what it needs.
        {{{"seed", ""}}, {"--seed", ""}},
        // The first of a repeated word counts.
        {{{"seed", "1"}, {"seed", "2"}}, {"--seed", "1"}},
        // In the table's order, whatever the query's.
        {{{"seed", "1"}, {"platform", "ios"}}, {"--platform", "ios", "--seed", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.front().first + "=" + c.query.front().second);
        EXPECT_EQ(flagsOf(c.query), c.flags);
    }
}

TEST(OptionsQuery, NoWordGivesAFlagTheQueryMayNotSet) {
    for (const char* word :
         {"data-dir", "config", "renderer", "headless", "help", "h", "version", "automation",
          "store-key", "share", "early-checks", "idb-full", "--seed", "Seed", "seed ", "unknown"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(flagsOf({{word, "1"}}), Words{});
    }
}
