#pragma once
#include <string>

namespace eng {

// Standard base64 with padding (the alphabet of RFC 4648), as a data: URL or atob() takes it.
std::string base64(const std::string& bytes);

} // namespace eng
