#pragma once
#include <string>

namespace eng {

class Log;

// The desktop's folders, after the XDG base-directory rules.
struct DesktopPaths {
    std::string dataDir;  // $XDG_DATA_HOME/<app> or ~/.local/share/<app>
    std::string cacheDir; // $XDG_CACHE_HOME/<app> or ~/.cache/<app>
};

// Works out the data and cache folders and creates them. An XDG variable counts only when
// it is an absolute path. Without a usable HOME both live under a private folder
// /tmp/<app>-<uid> (created 0700 and checked to be ours), and the log says so.
DesktopPaths desktopPaths(Log* log, const std::string& appFolder);

// The user's settings file of an app: $XDG_CONFIG_HOME/<app>/settings.json (the variable
// counts when absolute), else ~/.config/<app>/settings.json; empty without a usable HOME.
std::string userSettingsFile(const std::string& appFolder);

// The folder pictures are saved to: $XDG_PICTURES_DIR if absolute, else ~/Pictures.
// Returns an empty text when neither is known. Does not create it.
std::string picturesDir();

} // namespace eng
