#pragma once
#include "engine/BuildSettings.h"
#include "engine/Device.h"
#include "engine/KeyValueStore.h"
#include "engine/Options.h"
#include "engine/OwnAnswers.h"
#include <functional>
#include <string>
#include <vector>

namespace eng {

class World;
class Platform;

// Everything the engine needs to know about the game it runs: names, defaults, extra flags
// and the hooks that build its first scene. The game fills one in and hands it to a driver.
struct AppIdentity {
    std::string title;       // window title
    std::string programName; // usage line, error prefix, --version and the HTTP user agent
    std::string version;     // --version and the default app version of the device
    // Name of the data and cache folders under the XDG folders, and the prefix of the
    // game's folders in /tmp.
    std::string dataFolder;
    std::string picturePrefix; // saved share pictures are named <prefix>-<time>.png
    // The resources: an environment variable that may name an absolute folder, else
    // "assets" beside the binary, else the build's folder.
    std::string assetDirEnv;
    std::string defaultAssetDir;
    BuildSettings settings; // defaults, overridden by the settings files and --config
    // The system's settings file (an absolute path), read over the defaults before the
    // user's ($XDG_CONFIG_HOME/<dataFolder>/settings.json); a windowless run reads neither.
    std::string systemSettingsFile;
    // The answers the game gives its own addresses (an empty infoServerUrl makes the info
    // server's paths such addresses); unset: none.
    OwnAnswerFn ownAnswers;
    Device device; // defaults of the device facts (app id, version)
    // Flags of the game itself: accepted beside the engine's, listed in --help after them,
    // checked by their own accept() when parsed and kept in Options::appArgs.
    std::vector<AppFlag> flags;
    // The identifier the statistics client reports for the player.
    std::function<std::string(const Platform&)> statisticsClientId;
    // Pictures the first frame shows; the desktop decodes them while its window starts.
    std::vector<std::string> firstPictures;
    // Where pictures are fetched while the game runs (the browser), the order to fetch the
    // rest in once the first screen is up: the screens a player reaches first come first. A
    // name ending in '*' stands for every picture it begins; what no entry names comes last.
    std::vector<std::string> pictureOrder;
    // The game's own picture for "still loading", shown over a screen that waits for the
    // pictures of the next one.
    std::string loadingPicture;
    // The picture the desktop window shows as its icon (title bar, task switcher), if any.
    std::string windowIcon;
    // Whether the back key now stands where an app's back leaves it: its first screen. A
    // browser then goes back to the page before (after the quit hooks) instead of handing
    // the key to the game. Unset: never.
    std::function<bool()> backLeaves;
    // How the game's saved values meet those another copy of it saved on the same store
    // (another process, another tab): the drivers hand it to the store they build.
    KeyValueStore::MergeRule storeMerge;
    // Resets the game's named statics, so every world starts clean.
    std::function<void()> resetStatics;
    // Builds the first scene.
    std::function<void(World&, const Options&)> start;
};

} // namespace eng
