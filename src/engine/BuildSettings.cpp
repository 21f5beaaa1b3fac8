#include "engine/BuildSettings.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace eng {

namespace {

// Why a file cannot be read as a text file, or nullopt. A folder or a FIFO is named as what
// it is rather than failing later as text that does not parse.
std::optional<std::string> notAFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return std::string("it is a folder");
    if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
    return std::nullopt;
}

// A check a value can fail at start-up already, instead of ending later in a notice and a
// log line: an extra CA file must be a readable PEM file. (The info server's address is
// checked against the network rules where the desktop builds its platform: those rules
// come with the HTTP client.)
std::optional<std::string> checkValue(const std::string& key, const std::string& value) {
    if (key == "caFile" && !value.empty()) {
        if (auto why = notAFile(value)) return "\"caFile\" " + value + ": " + *why;
        std::ifstream in(value, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            return "\"caFile\" " + value + ": not a PEM file of certificates";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> BuildSettings::loadFile(const std::string& filePath) {
    if (auto why = notAFile(filePath))
        return "cannot read the settings file " + filePath + ": " + *why;
    std::ifstream in(filePath, std::ios::binary);
    if (!in) return "cannot read the settings file " + filePath;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return "cannot read the settings file " + filePath;
    if (auto error = loadText(text.str())) return filePath + ": " + *error;
    return std::nullopt;
}

std::optional<std::string> BuildSettings::loadLayers(const std::vector<std::string>& files,
                                                     std::string* infoServerFrom) {
    for (const std::string& file : files) {
        struct stat st {};
        if (file.empty() || (::stat(file.c_str(), &st) != 0 && errno == ENOENT)) continue;
        const std::string before = infoServerUrl;
        if (auto error = loadFile(file)) return error;
        if (infoServerFrom && infoServerUrl != before) *infoServerFrom = file;
    }
    return std::nullopt;
}

std::optional<std::string> BuildSettings::loadText(const std::string& text) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return std::string("the settings are not valid JSON");
    if (!doc.is_object()) return std::string("the settings are not a JSON object");

    // Work on a copy so a bad file leaves every value as it was.
    BuildSettings next = *this;
    const std::pair<const char*, std::string BuildSettings::*> texts[] = {
        {"infoServerUrl", &BuildSettings::infoServerUrl},
        {"webSiteUrl", &BuildSettings::webSiteUrl},
        {"characterSiteUrl", &BuildSettings::characterSiteUrl},
        {"socialPageUrl", &BuildSettings::socialPageUrl},
        {"storeUrl", &BuildSettings::storeUrl},
        {"supportMail", &BuildSettings::supportMail},
        {"shortLink", &BuildSettings::shortLink},
        {"bundle", &BuildSettings::bundle},
        {"path", &BuildSettings::path},
        {"statisticsAccount", &BuildSettings::statisticsAccount},
        {"statisticsUrl", &BuildSettings::statisticsUrl},
        {"caFile", &BuildSettings::caFile},
    };
    for (const auto& [key, value] : doc.items()) {
        if (key == "requirePlayCount") {
            if (!value.is_number_integer()) return "\"requirePlayCount\" must be an integer";
            if (value.is_number_unsigned()
                    ? value.get<std::uint64_t>() >
                          static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                    : (value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                       value.get<std::int64_t>() > std::numeric_limits<int>::max())) {
                return "\"requirePlayCount\" is out of range";
            }
            next.requirePlayCount = value.get<int>();
            continue;
        }
        bool known = false;
        for (const auto& [name, member] : texts) {
            if (key != name) continue;
            known = true;
            if (!value.is_string()) return "\"" + key + "\" must be a string";
            next.*member = value.get<std::string>();
            if (auto why = checkValue(key, next.*member)) return why;
            break;
        }
        if (!known) return "unknown settings key \"" + key + "\"";
    }
    *this = std::move(next);
    return std::nullopt;
}

} // namespace eng
