#pragma once
#include <optional>
#include <string>
#include <vector>

namespace eng {

// Settings of the build: hosts, addresses and values of the maker's module. The game's
// defaults, overridden key by key by the settings files: the system's, the user's, then the
// one given with --config.
struct BuildSettings {
    // The game gives its own defaults (see AppIdentity); these are only the empty shape.
    // Empty: no maker's server; the game answers its own addresses (see OwnAnswers.h).
    std::string infoServerUrl;    // scheme and host of the info server
    std::string webSiteUrl;       // the maker's web site
    std::string characterSiteUrl; // the site of the game's characters
    std::string socialPageUrl;
    std::string storeUrl;
    std::string supportMail;
    std::string shortLink; // the link shared with a result
    std::string bundle;    // the app's name at the info server
    std::string path;      // the app's folder at the info server
    int requirePlayCount = 5;
    std::string statisticsAccount;
    std::string statisticsUrl; // empty: statistics are only logged
    std::string caFile;        // extra CA certificates to trust for https

    // Reads a JSON object over the current values. Returns an error text naming the file and
    // the key for an unknown key, a value of the wrong type or a file that is not a JSON
    // object; a bad file changes nothing.
    std::optional<std::string> loadFile(const std::string& path);
    // Reads each of `files` that exists, in order, so a later one wins key by key. A file
    // that is not there is passed over; any other problem stops at that file with its error.
    // `infoServerFrom` is told which file set `infoServerUrl` last (unchanged if none did).
    std::optional<std::string> loadLayers(const std::vector<std::string>& files,
                                          std::string* infoServerFrom = nullptr);
    std::optional<std::string> loadText(const std::string& text);
};

} // namespace eng
