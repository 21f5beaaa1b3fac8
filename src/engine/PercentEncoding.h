#pragma once
#include "engine/HttpClient.h"

#include <string>
#include <string_view>

namespace eng {

// Percent-encodes every byte but RFC 3986's unreserved ones (A-Z a-z 0-9 - . _ ~), with
// upper-case hex digits: the bytes libcurl's escaping gives, so the desktop and the page
// send the same text. Used for form bodies, query values and mail links alike.
std::string percentEncode(std::string_view text);

// "k=v&k2=v2" in the given order, each name and value percent-encoded.
std::string encodeForm(const HttpForm& form);

} // namespace eng
