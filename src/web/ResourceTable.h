#pragma once
#include "engine/Resources.h"
#include <string>
#include <unordered_set>
#include <vector>

namespace eng {

class Log;

// The resource table the site build writes beside the pictures (assets/index.json): each
// picture's size, each clip's file and length, and which pictures are opaque. A table that does
// not parse gives no pictures or sounds and says so in the log.
Resources::Index readResourceIndex(const std::string& text, Log& log);

// Every picture of the table, in the order the game asks for them to be fetched: the names
// and name prefixes ("btn_*") of its list first, as listed, then the rest.
std::vector<std::string> pictureOrder(const std::vector<std::string>& order,
                                      const std::vector<std::string>& names);

// The pictures the resource table marks as opaque.
std::unordered_set<std::string> opaquePictures(const std::string& text);

} // namespace eng
