/*
 * Builds one description of the game (names, pictures, settings, hooks) on the first call of
 * identity() and hands out the same object after that. Start-up flags go through DevFlags::take
 * twice: the check hooks in the flag table run it on a throwaway object to learn whether a value
 * is good, and DevFlags::from runs it again on the options to collect the values. The hooks look
 * at the store, the loading screen or the world when they are called, not when the identity is
 * made.
 */
#include "app/GameIdentity.h"
#include "app/Speech.h"
#include "common/OwnInfoAnswers.h"
#include "engine/KeyValueStore.h"
#include "engine/Platform.h"
#include "layout/Layouts.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include "screens/LoadMng.h"
#include <BuildDefaults.h>
#include <charconv>
#include <memory>
#include <random>

namespace game {

namespace {

// The flag table and take() share these names, so a rename reaches both. They are literals with
// static lifetime, which lets the check hooks keep the bare pointer.
constexpr const char* kStageSelect = "--stage-select";
constexpr const char* kDevOpen = "--dev-open";

// True when the whole text is one decimal number that fits: "64" passes, while "", "64x", " 64"
// and "+64" fail. A failure may still have written to out ("64x" leaves 64 there), so test the
// result before using it.
bool parseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// The statistics identify the player by the stored identifier; before one is stored, a
// random identifier for this run only.
std::function<std::string(const eng::Platform&)> statisticsClientId() {
    // Copies of the returned function share this string through the pointer, so they report the
    // same fallback whichever copy is called first.
    auto fallback = std::make_shared<std::string>();
    return [fallback](const eng::Platform& p) -> std::string {
        // The store is asked on every call, so an identifier saved later in the run takes over
        // from the fallback at once.
        std::string id = p.store ? p.store->getString(keys::setUUIDmock) : std::string();
        if (!id.empty()) return id;
        if (fallback->empty()) {
            // Its own source, so a seeded game's random draws stay as they are.
            std::random_device device;
            static const char kAlphabet[] = "0123456789abcdef";
            // Filled by the first call that needs it; later calls find the string non-empty and
            // return it unchanged.
            for (int i = 0; i < 32; ++i)
                fallback->push_back(kAlphabet[device() % 16]);
        }
        return *fallback;
    };
}

eng::AppIdentity makeIdentity() {
    eng::AppIdentity id;
    id.title = "ミニブランブルのリバーシ";
    id.programName = "reversi";
    id.version = REVERSI_VERSION;
    id.dataFolder = "reversi";
    id.picturePrefix = "bramble";
    id.assetDirEnv = "REVERSI_ASSET_DIR";
    id.defaultAssetDir = REVERSI_DEFAULT_ASSET_DIR;
    id.settings = defaultSettings();
    id.systemSettingsFile = REVERSI_SYSTEM_SETTINGS;
    id.ownAnswers = ownInfoAnswer;
    id.device.appId = "com.example.bramble.minireversi";
    id.device.appVersion = REVERSI_VERSION;
    // The DevFlags made here lives for one call: what it collects is dropped, and the error text,
    // or its absence, is the answer.
    auto check = [](const char* name) {
        return [name](const std::string& value) { return DevFlags().take(name, value); };
    };
    id.flags = {
        {kStageSelect, "", "developer aid: open stage select right after start",
         check(kStageSelect), true},
        // The page's query may list several stages: dev-open=5:64,6:10.
        {kDevOpen, "S:N", "developer aid: pre-open the first N cells of stage S", check(kDevOpen),
         true, true},
    };
    id.statisticsClientId = statisticsClientId();
    // The title: what a player sees while the start-up checks run.
    id.firstPictures = {"title", "title_loading", "btn_start", "btn_privacy", "btn_contact"};
    // Then the screens in the order a player meets them: the start menu, stage select, the
    // match and its result, the how-to pages, settings, a completed picture, the viewer.
    id.pictureOrder = {"start_bg",
                       "btn_stages",
                       "btn_howto",
                       "btn_settings",
                       "btn_sound",
                       "mark_sound_off",
                       "btn_character",
                       "btn_applist",
                       "focus_*",
                       "select_bg_*",
                       "select_foot",
                       "tile_frame",
                       "tile_no_*",
                       "cell_cover",
                       "btn_back",
                       "btn_prev",
                       "btn_next",
                       "btn_complete",
                       "sml_*",
                       "0",
                       "1",
                       "2",
                       "3",
                       "4",
                       "5",
                       "6",
                       "7",
                       "8",
                       "9",
                       "10",
                       "11",
                       "12",
                       "13",
                       "14",
                       "15",
                       "match_bg",
                       "board_frame",
                       "cell_empty",
                       "cell_tile*",
                       "cell_open*",
                       "stone_*",
                       "score_frame_*",
                       "turn_*",
                       "big_*",
                       "bramble_*",
                       "btn_menu",
                       "info_*",
                       "panel_*",
                       "btn_yes",
                       "btn_no",
                       "result_bg",
                       "result_confetti",
                       "result_mascot_*",
                       "sign_*",
                       "btn_top",
                       "btn_stageselect",
                       "btn_share",
                       "howto_*",
                       "settings_bg",
                       "btn_lv_*",
                       "btn_open_*",
                       "btn_put_*",
                       "btn_save_*",
                       "comp_frame",
                       "viewer_*",
                       "btn_close"};
    id.loadingPicture = "title_loading";
    id.windowIcon = "icon_64";
    id.backLeaves = [] { return LoadMng::Showing(); };
    id.storeMerge = &DataMng::MergeStored;
    id.resetStatics = [] { layout::resetGameStatics(); };
    // The focus hooks go in before the first scene is built, so its objects can be named from the
    // start.
    id.start = [](eng::World& world, const eng::Options& options) {
        Speech::install(world);
        layout::buildFirstScene(world, options);
    };
    return id;
}

} // namespace

std::optional<std::string> DevFlags::take(const std::string& name, const std::string& value) {
    if (name == kStageSelect) {
        stageSelect = true;
        return std::nullopt;
    }
    if (name == kDevOpen) {
        auto c = value.find(':');
        long long s = 0, n = 0;
        // Order matters: without a colon, c + 1 would wrap to 0 and the count would be read from
        // the whole text. "5:64" gives stage 5 and count 64; "5:64:1" fails because "64:1" is not
        // a number. The ranges are tested on long long values, so the casts to int below cut
        // nothing off.
        if (c == std::string::npos || !parseInt(value.substr(0, c), s) ||
            !parseInt(value.substr(c + 1), n) || s < 0 || s >= DataMng::stgCnt || n < 0 || n > 64)
            return "--dev-open needs STAGE:COUNT with a stage 0-" +
                   std::to_string(DataMng::stgCnt - 1) + " and a count 0-64";
        // Repeated flags add up in the order given, and the same stage may appear twice.
        devOpen.emplace_back(static_cast<int>(s), static_cast<int>(n));
        return std::nullopt;
    }
    return "unknown option '" + name + "' (try --help)";
}

DevFlags DevFlags::from(const eng::Options& options) {
    DevFlags flags;
    // The returned messages are dropped; a refused value leaves the flags as they were.
    for (const auto& [name, value] : options.appArgs)
        flags.take(name, value);
    return flags;
}

// Returns a fresh object, so changing the result does not touch the settings held by identity().
eng::BuildSettings defaultSettings() {
    eng::BuildSettings s;
    // The maker's addresses come from the build's configuration (CMakeLists.txt).
    s.infoServerUrl = REVERSI_INFO_SERVER_URL; // empty: the game's own answers
    s.webSiteUrl = REVERSI_WEB_SITE_URL;
    s.characterSiteUrl = REVERSI_CHARACTER_SITE_URL;
    s.socialPageUrl = REVERSI_SOCIAL_PAGE_URL;
    s.storeUrl = REVERSI_STORE_URL;
    s.supportMail = REVERSI_SUPPORT_MAIL;
    s.shortLink = REVERSI_SHORT_LINK;
    s.statisticsUrl = REVERSI_STATISTICS_URL;
    s.bundle = "bramble_mini_duel";
    s.path = "bramble_mini_duel";
    s.requirePlayCount = 5;
    s.statisticsAccount = "UA-000000-0";
    return s;
}

// Made on first use, which keeps it independent of the order in which files initialise their
// statics. Callers share the one const object.
const eng::AppIdentity& identity() {
    static const eng::AppIdentity id = makeIdentity();
    return id;
}

} // namespace game
