#pragma once
#include <string>
#include <string_view>

namespace eng {

// Appends `text` as a JSON string, written exactly as the json library's compact dump writes
// it (UTF-8 kept as it is, control characters escaped, bytes that are not UTF-8 replaced by
// U+FFFD). For texts made every frame, where building a json value first costs more than
// the rest of the frame.
void appendJsonString(std::string& out, std::string_view text);

} // namespace eng
