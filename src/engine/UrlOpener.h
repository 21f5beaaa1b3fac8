#pragma once
#include <string>

namespace eng {

// The addresses the game may hand to the system: "https:", "http:" and "mailto:" only
// (scheme compared without case), nothing starting with "-" (it would read as an option),
// no blanks and no control bytes. Every opener (desktop, browser, recording) checks with it.
bool isOpenableUrl(const std::string& url);

} // namespace eng
