#pragma once
#include <string>

// Every key of the key-value store, in one table. The names are the keys themselves, so a
// search for a key finds both its table line and every reader and writer. Records begin with
// "rec", settings with "set"; per-stage keys append the stage number (0 to 15) in decimal.
// The switches setBgmFlag, setPutMode and setOpenMode mean "on" at 0.
namespace game::keys {

// Stage progress, per stage: how many of the 64 cells are open, and the 64 open flags as
// "0"/"1" joined by commas.
inline std::string recOpenCnt(int stage) {
    return "recOpenCnt" + std::to_string(stage);
}
inline std::string recOpenPoint(int stage) {
    return "recOpenPoint" + std::to_string(stage);
}

// Settings screen: opponent level 0..2, save mode (1: only a win adds cells), the two tints.
inline constexpr char setStageLv[] = "setStageLv";
inline constexpr char setSaveMode[] = "setSaveMode";
inline constexpr char setPutMode[] = "setPutMode";
inline constexpr char setOpenMode[] = "setOpenMode";

// Music and sound effects (start menu's sound button).
inline constexpr char setBgmFlag[] = "setBgmFlag";

// The player identifier; the usage-statistics client reads it as its client identifier.
inline constexpr char setUUIDmock[] = "setUUIDmock";

// Review cadence of the maker's module: written once, the requests still to come before the
// next store review, and the number of completed reviews.
inline constexpr char recReviewCnt[] = "recReviewCnt";
inline constexpr char recReviewPlayCnt[] = "recReviewPlayCnt";
inline constexpr char setReviewCnt[] = "setReviewCnt";

// Tracking consent: checks since the notice was last shown, and "True"/"False" for "ask me
// again later".
inline constexpr char recAttCnt[] = "recAttCnt";
inline constexpr char recAttExtend[] = "recAttExtend";

} // namespace game::keys
