/*
 * Builds folder and file names from environment variables, treating a value that is unset, empty
 * or relative as absent. desktopPaths tries the XDG variable, then HOME, then a fallback under
 * /tmp that both its folders share, and creates what it picked. The settings file and pictures
 * functions only build a name, have no /tmp fallback, and give an empty text instead.
 */
#include "desktop/DesktopPaths.h"

#include "engine/Log.h"
#include "engine/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {

namespace {

std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::string home() {
    return absoluteEnv("HOME");
}

// lstat does not follow links, so a link planted under the name fails the directory test. The mask
// turns down any group or other permission: 0700 passes, 0750 does not.
bool isOwnedPrivateDir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

} // namespace

DesktopPaths desktopPaths(Log* log, const std::string& appFolder) {
    const std::string h = home();
    bool fallbackTried = false;
    std::string fallback;
    // Runs at most once per call of desktopPaths: the second folder reuses the first result, and a
    // failure is remembered as an empty text, so its log line appears once.
    auto fallbackDir = [&]() -> std::string {
        if (fallbackTried) return fallback;
        fallbackTried = true;
        std::string dir = "/tmp/" + appFolder + "-" + std::to_string(::getuid());
        // An existing folder is normal, as an earlier run may have made it; the ownership check
        // below decides whether it is used.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            if (log) log->line("Could not create the fallback folder " + dir);
            return fallback;
        }
        if (!isOwnedPrivateDir(dir)) {
            // Someone else's folder (or a link) in a shared /tmp: never write there.
            if (log) log->line("Refusing the fallback folder " + dir + ": not our private folder");
            return fallback;
        }
        if (log) log->line("HOME is not usable; keeping the game's files under " + dir);
        fallback = dir;
        return fallback;
    };
    // For an app folder "game" and user id 1000, the data folder becomes /tmp/game-1000/data/game
    // when neither variable is usable.
    auto pick = [&](const char* xdgName, const char* underHome, const char* underFallback) {
        std::string base = absoluteEnv(xdgName);
        if (base.empty() && !h.empty()) base = h + underHome;
        if (base.empty()) {
            std::string fb = fallbackDir();
            if (!fb.empty()) base = fb + underFallback;
        }
        return base.empty() ? std::string() : base + "/" + appFolder;
    };
    DesktopPaths paths;
    paths.dataDir = pick("XDG_DATA_HOME", "/.local/share", "/data");
    paths.cacheDir = pick("XDG_CACHE_HOME", "/.cache", "/cache");
    // A folder that cannot be created is only logged; its path is still returned.
    for (const std::string* dir : {&paths.dataDir, &paths.cacheDir}) {
        if (dir->empty()) continue;
        if (!makeDirs(*dir) && log) log->line("Could not create the folder " + *dir);
    }
    return paths;
}

std::string userSettingsFile(const std::string& appFolder) {
    std::string base = absoluteEnv("XDG_CONFIG_HOME");
    if (base.empty() && !home().empty()) base = home() + "/.config";
    if (base.empty()) return {};
    return base + "/" + appFolder + "/settings.json";
}

std::string picturesDir() {
    std::string xdg = absoluteEnv("XDG_PICTURES_DIR");
    if (!xdg.empty()) return xdg;
    std::string h = home();
    if (h.empty()) return {};
    return h + "/Pictures";
}

} // namespace eng
