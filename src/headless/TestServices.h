#pragma once

namespace eng {

struct Options;
class Platform;

// Fills the services a test run drives and reads through the call log, for the headless
// mode and the browser's test mode alike: silent audio (clip lengths from the platform's
// resources, so set those first), the recording URL opener, share sheet, web views and
// statistics, the review flow scripted by --review and the tracking status --tracking
// names (never available on Android). The device must be set up already; the renderer,
// HTTP client and store are the caller's.
void fillTestServices(Platform& platform, const Options& options);

} // namespace eng
