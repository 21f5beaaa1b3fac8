// Texts the game writes as JSON by hand must read exactly as the json library writes them:
// the accessible layer's description is compared with the last one it published.
#include "engine/JsonText.h"
#include "app/GameIdentity.h"
#include "desktop/AppRunner.h"
#include "engine/App.h"
#include "engine/Automation.h"
#include "engine/FocusHint.h"
#include "engine/KeyFocus.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "unit/PlatformTestFiles.h"
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The arguments ask for compact text with UTF-8 left as it is. The replace handler writes U+FFFD
// for bytes that are not valid UTF-8, where the default handler would throw.
std::string libraryString(const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The description as it used to be built, through json values.
std::string libraryDescription(const eng::KeyFocus& focus, const eng::World& world) {
    // Starts as an array because a default json value is null: with no stops the text must hold []
    // and not null.
    json items = json::array();
    bool focusIsStop = false;
    for (const auto& s : focus.stops()) {
        eng::KeyFocus::Description d;
        if (focus.describe) d = focus.describe(*s.object, s.reachable);
        if (d.name.empty()) d.name = s.object->name(); // every stop here is described
        // The library keeps an object's keys sorted, so the order of insertion here does not
        // matter, but text written by hand has to put col before gname and r before radio. lround
        // rounds halves away from zero: 10.5 gives 11 and -10.5 gives -11.
        json item = {{"id", s.object->id()},
                     {"r",
                      {std::lround(s.rect.x), std::lround(s.rect.y), std::lround(s.rect.w),
                       std::lround(s.rect.h)}},
                     {"name", d.name},
                     {"reach", s.reachable}};
        if (!d.role.empty()) item["role"] = d.role;
        // The key is left out for other roles, not written as false.
        if (d.role == "switch" || d.role == "radio") item["on"] = d.on;
        if (s.hint && !s.hint->grid.empty()) {
            item["grid"] = s.hint->grid;
            item["row"] = s.hint->row;
            item["col"] = s.hint->column;
            if (!d.group.empty()) item["gname"] = d.group;
        }
        if (s.hint && !s.hint->radio.empty()) {
            item["radio"] = s.hint->radio;
            if (!d.group.empty()) item["gname"] = d.group;
        }
        // Stays false when nothing is focused or the focused object is not a stop. A true value
        // also means focused() is not null, which the dereference in the focus entry below relies
        // on.
        if (s.object == focus.focused()) focusIsStop = true;
        items.push_back(std::move(item));
    }
    const eng::GameObject* screen = nullptr;
    // The first reachable stop decides the screen: the climb through its parents ends at the root
    // object. Stops out of reach are passed over, and if none is reachable the screen is null and
    // the texts stay empty.
    for (const auto& s : focus.stops())
        if (s.reachable && !screen) {
            screen = s.object;
            while (screen->parent())
                screen = screen->parent();
        }
    json texts = json::array();
    if (screen && focus.screenTexts)
        for (const auto& t : focus.screenTexts(*screen)) {
            // A braced list of pairs that each begin with a string becomes an object, while the
            // four plain numbers given to r become an array.
            json text = {{"role", t.role}, {"name", t.text}};
            if (t.rect)
                text["r"] = {std::lround(t.rect->x), std::lround(t.rect->y), std::lround(t.rect->w),
                             std::lround(t.rect->h)};
            texts.push_back(std::move(text));
        }
    json out = {{"lang", world.platform().device.japanese() ? "ja" : "en"},
                {"focus", focusIsStop ? json(focus.focused()->id()) : json(nullptr)},
                {"items", std::move(items)},
                {"screen", screen ? json(screen->id()) : json(nullptr)},
                {"texts", std::move(texts)}};
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

TEST(JsonText, StringsReadAsTheLibraryWritesThem) {
    // The two strings with an explicit length need it where a NUL is inside: without the 6,
    // "nul\0in" would end after "nul".
    const std::string cases[] = {
        "",
        "Start",
        "say \"hi\" \\ back",
        std::string("\n\t\r\b\f\x01\x1f\x7f", 8),
        std::string("nul\0in", 6),
        "スタート画面",
        "caf\xc3\xa9 \xf0\x9f\x8e\xb2",  // two- and four-byte sequences
        "\xff",                          // never UTF-8
        "ok\xc3",                        // cut short at the end
        "\xe0\x80\xaf",                  // an overlong slash
        "\xed\xa0\x80 surrogate",        // a UTF-16 surrogate
        "\xf4\x90\x80\x80 past the end", // beyond U+10FFFF
        "\xc0\xaf then \xe3\x81\x82",    // broken, then good
    };
    for (const std::string& s : cases) {
        // Starting with a bracket also checks that appendJsonString adds to the text and keeps
        // what was there.
        std::string out = "[";
        eng::appendJsonString(out, s);
        // On failure the string is shown again in pure ASCII, so that control characters and
        // replaced bytes can be read in the report.
        EXPECT_EQ(out, "[" + libraryString(s))
            << json(s).dump(-1, ' ', true, json::error_handler_t::replace);
    }
}

TEST(JsonText, TheFocusLayerDescriptionIsTheLibrarysOnEveryScreen) {
    testfiles::TempDir dir;
    std::string data = dir.str();
    for (const char* language : {"ja", "en"}) {
        // The count passed to parse must match these 11 entries. The data string has to outlive
        // the array, which holds only its pointer, and both languages run on the same folder.
        const char* argv[] = {"unit",       "--headless", "--seed",        "3",
                              "--language", language,     "--data-dir",    data.c_str(),
                              "--screen",   "1170x2532",  "--stage-select"};
        eng::Options options;
        const eng::AppIdentity& id = game::identity();
        ASSERT_FALSE(eng::Options::parse(11, argv, options, id.flags));
        auto platform = std::make_unique<eng::Platform>();
        platform->log = eng::Log(false);
        ASSERT_FALSE(eng::buildPlatform(*platform, options, id));
        // The platform moves into the app here, so the local pointer is empty afterwards and later
        // code asks the app for it.
        eng::App app(id, options, std::move(platform));
        app.start();
        eng::World& world = app.world();
        eng::Automation automation(world, app.platform());
        bool quit = false;
        auto run = [&](const json& command) { return automation.handle(command.dump(), quit); };
        // Stage select, a match (a grid of cells) and its menu, with the keyboard focus
        // somewhere for some of them.
        const std::vector<std::vector<json>> steps = {
            {{{"cmd", "advance"}, {"seconds", 2}}},
            {{{"cmd", "key"}, {"key", "tab"}}, {{"cmd", "advance"}, {"seconds", 0.2}}},
            {{{"cmd", "tap"}, {"name", "Stage0"}}, {{"cmd", "advance"}, {"seconds", 3}}},
            {{{"cmd", "key"}, {"key", "tab"}}, {{"cmd", "advance"}, {"seconds", 0.2}}},
            {{{"cmd", "key"}, {"key", "escape"}}, {{"cmd", "advance"}, {"seconds", 1}}},
            // The settings (radios, one checked in each choice) and a how-to page (texts).
            {{{"cmd", "tap"}, {"name", "MenuBtn"}}, {{"cmd", "advance"}, {"seconds", 0.5}}},
            {{{"cmd", "tap"}, {"name", "Yes"}}, {{"cmd", "advance"}, {"seconds", 1}}},
            {{{"cmd", "tap"}, {"name", "BackBtn"}}, {{"cmd", "advance"}, {"seconds", 0.5}}},
            {{{"cmd", "tap"}, {"name", "SettingBtn"}}, {{"cmd", "advance"}, {"seconds", 0.5}}},
            {{{"cmd", "tap"}, {"name", "BackBtn"}}, {{"cmd", "advance"}, {"seconds", 0.5}}},
            {{{"cmd", "tap"}, {"name", "HowtoBtn"}}, {{"cmd", "advance"}, {"seconds", 0.5}}},
        };
        // Two descriptions with empty lists would also be equal. These sums over all steps show
        // that the grid, radio and text branches were really compared.
        int grids = 0, radios = 0, texts = 0;
        for (const auto& step : steps) {
            for (const json& command : step)
                run(command);
            // Both descriptions are taken with no command between them, so they speak of the same
            // moment.
            const std::string mine = world.focus().describeStops();
            json parsed = json::parse(mine);
            // The focus the layer names is the remembered one, which a test cannot see from
            // outside; it must be one of the stops.
            json library = json::parse(libraryDescription(world.focus(), world));
            // Only a focus the layer does name is copied over. When it writes null, the library's
            // own value stays, and the comparison fails if that one is an id.
            if (!parsed["focus"].is_null()) {
                bool among = false;
                for (const json& item : parsed["items"])
                    among |= item["id"] == parsed["focus"];
                EXPECT_TRUE(among) << language;
                library["focus"] = parsed["focus"];
            }
            // Compares the text and not the parsed values, so key order, spacing and escapes must
            // agree as well.
            EXPECT_EQ(mine, library.dump(-1, ' ', false, json::error_handler_t::replace))
                << language;
            for (const json& item : parsed["items"]) {
                // contains adds 0 or 1, so a cell that is still a stop in a later step is counted
                // again; only a sum above zero matters.
                grids += item.contains("grid");
                radios += item.contains("radio");
            }
            texts += static_cast<int>(parsed["texts"].size());
        }
        EXPECT_GT(grids, 0) << "the match's cells were among the stops";
        EXPECT_GT(radios, 0) << "the settings' values were among the stops";
        EXPECT_GT(texts, 0) << "no screen had a heading";
        app.shutdown();
    }
}
