/*
 * Puts the test implementations into the platform's service slots, working out the scripted review
 * outcome and tracking status from the options first. Apart from the audio, each service is handed
 * the platform's call log.
 */
#include "headless/TestServices.h"

#include "engine/Options.h"
#include "engine/Platform.h"
#include "engine/ReviewClient.h"
#include "engine/TrackingClient.h"
#include "headless/RecordingReviewClient.h"
#include "headless/RecordingShareSheet.h"
#include "headless/RecordingStatistics.h"
#include "headless/RecordingUrlOpener.h"
#include "headless/RecordingWebView.h"
#include "headless/ScriptedTrackingClient.h"
#include "headless/SilentAudio.h"

namespace eng {

void fillTestServices(Platform& p, const Options& o) {
    // The raw pointer is taken now: resources set later would not reach the audio, which with null
    // counts every clip as one second.
    p.audio = std::make_unique<SilentAudio>(p.resources.get());
    p.urlOpener = std::make_unique<RecordingUrlOpener>(p.calls, p.log);
    p.shareSheet = std::make_unique<RecordingShareSheet>(p.calls);
    p.webViews = std::make_unique<RecordingWebViewFactory>(p.calls);
    // Without a parsed outcome both review steps succeed.
    p.review = std::make_unique<RecordingReviewClient>(
        p.calls, parseReviewOutcome(o.review).value_or(ReviewOutcome::Ok));
    // The flag parser took only words this mapping knows.
    ITrackingClient::Status st =
        parseTrackingFlag(o.tracking).value_or(ITrackingClient::NotSupported);
    // Android offers no tracking authorisation at all, whatever the flag says.
    if (p.device.android()) st = ITrackingClient::NotSupported;
    // The client copies the status, so the Android override has to come before this. With
    // NotSupported, request() still records and calls back.
    p.tracking = std::make_unique<ScriptedTrackingClient>(p.calls, st);
    p.statistics = std::make_unique<RecordingStatistics>(p.calls);
}

} // namespace eng
