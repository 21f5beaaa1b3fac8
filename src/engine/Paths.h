#pragma once
#include <string>

namespace eng {

// mkdir -p. Returns true when the folder exists afterwards.
bool makeDirs(const std::string& path);

// The folder part of a file path ("." for a bare name).
std::string parentDir(const std::string& filePath);

} // namespace eng
