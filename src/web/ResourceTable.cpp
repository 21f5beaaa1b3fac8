/*
 * Turns the resource table's JSON text into the picture and clip index, the set of opaque names
 * and a fetch order. Parsing runs without exceptions, so bad text ends in empty results instead of
 * stopping the start.
 */
#include "web/ResourceTable.h"
#include "engine/Log.h"
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

namespace eng {

using nlohmann::json;

Resources::Index readResourceIndex(const std::string& text, Log& log) {
    Resources::Index index;
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        log.line("Resources: the resource table does not parse; no pictures or sounds");
        return index;
    }
    // An entry of the wrong shape is skipped and the others are kept. The types are tested before
    // get, which throws on a mismatch; a size of [64, 32.5] is dropped because its second number
    // is no integer.
    if (auto p = doc.find("pictures"); p != doc.end() && p->is_object())
        for (const auto& [name, size] : p->items())
            if (size.is_array() && size.size() == 2 && size[0].is_number_integer() &&
                size[1].is_number_integer())
                index.pictures[name] = {size[0].get<int>(), size[1].get<int>()};
    if (auto c = doc.find("clips"); c != doc.end() && c->is_object())
        for (const auto& [name, clip] : c->items())
            if (clip.is_object() && clip.contains("file") && clip["file"].is_string() &&
                clip.contains("seconds") && clip["seconds"].is_number())
                index.clips[name] = {clip["file"].get<std::string>(),
                                     clip["seconds"].get<double>()};
    return index;
}

// With the order {"btn_*", "logo"} and the names {"bg", "btn_a", "logo"} the result is btn_a,
// logo, bg. A listed name that the table lacks is left out, and a lone "*" has an empty stem, so
// it matches all names.
std::vector<std::string> pictureOrder(const std::vector<std::string>& order,
                                      const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    auto take = [&](const std::string& name) {
        // insert reports whether the name was new, so a name matched twice keeps its first place.
        if (taken.insert(name).second) out.push_back(name);
    };
    for (const std::string& entry : order) {
        if (!entry.empty() && entry.back() == '*') {
            std::string_view stem(entry.data(), entry.size() - 1);
            for (const std::string& name : names)
                if (name.compare(0, stem.size(), stem) == 0) take(name);
        } else if (std::find(names.begin(), names.end(), entry) != names.end()) {
            take(entry);
        }
    }
    for (const std::string& name : names)
        take(name);
    return out;
}

std::unordered_set<std::string> opaquePictures(const std::string& text) {
    std::unordered_set<std::string> out;
    // A discarded parse is not an object, so bad text gives an empty set here without a log line.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_object())
        if (auto o = doc.find("opaque"); o != doc.end() && o->is_array())
            for (const json& name : *o)
                if (name.is_string()) out.insert(name.get<std::string>());
    return out;
}

} // namespace eng
