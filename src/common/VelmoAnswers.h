#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace game {

// The pure pieces of reading the info server's answers: number, boolean and version texts,
// the character count of a country answer, the web-address check of a news link, and the
// escaping of server text for the log and for a query. No state, no HTTP, no world.
// Velmo's answer handlers (VelmoAnswers.cpp) are built on them; Velmo.cpp is the flow.
class VelmoAnswers {
  public:
    // Server text for the log: unprintable bytes escaped, and cut after 4096 bytes with a note
    // of the full size, so a hostile answer can neither forge lines nor flood the log.
    static std::string ForLog(const std::string& text);
    // Characters of a text: UTF-8 code points when it is valid UTF-8, else bytes.
    static std::size_t CharCount(const std::string& s);
    // A decimal 32-bit integer with an optional sign, blanks around allowed.
    static std::optional<std::int32_t> ParseInt32(std::string_view t);
    // "1.2.1" -> 121. nullopt when it does not read as a 32-bit decimal integer.
    static std::optional<std::int32_t> VersionNumber(std::string_view text);
    // True when the store's version is newer than ours, by the maker's digit-count rule.
    static bool StoreIsNewer(std::int32_t own, std::int32_t store);
    // A boolean text: "true"/"false" in any case, blanks around allowed.
    static std::optional<bool> ParseBoolText(std::string_view text);
    // An address the news panel may open: http or https only.
    static bool IsWebAddress(const std::string& url);
};

} // namespace game
