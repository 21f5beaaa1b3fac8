#pragma once
#include <optional>
#include <string>

namespace eng {

// Settings of the build: hosts, addresses and values of the maker's module. Built-in
// defaults, overridden key by key by a JSON file given with --config.
struct BuildSettings {
    std::string infoServerUrl =
        "https://info.example.invalid";                     // scheme and host of the info server
    std::string webSiteUrl = "https://www.example.invalid"; // the maker's web site
    std::string characterSiteUrl = "http://bramble.example.invalid";
    std::string socialPageUrl = "https://social.example.invalid/bramble_maker";
    std::string storeUrl = "https://play.example.invalid";
    std::string supportMail = "support@example.invalid";
    std::string shortLink = "https://bramble.example.invalid/minireversi";
    std::string bundle = "bramble_mini_duel";
    std::string path = "bramble_mini_duel";
    int requirePlayCount = 5;
    std::string statisticsAccount = "UA-000000-0";
    std::string statisticsUrl; // empty: statistics are only logged
    std::string caFile;        // extra CA certificates to trust for https

    // Reads a JSON object over the current values. Returns an error text naming the key
    // for an unknown key, a value of the wrong type or a file that is not a JSON object.
    std::optional<std::string> loadFile(const std::string& path);
    std::optional<std::string> loadText(const std::string& text);
};

} // namespace eng
