/*
 * Runs the start-up checks against the info server, shows one notice for their outcome or hands
 * over to the game, and also times the review request and the tracking panel. Init starts the
 * chain, the answer handlers only set flags and texts, and Decide reads them to choose between
 * ShowAlert and ProcessContinue. A news notice delays the hand-over until OnClose and OnCloseEnd
 * have run. The notices and the tracking panel share one frame and one closing path. Waiting is
 * done in routines, so shared flags can change between two steps.
 */
#include "common/Velmo.h"
#include "app/StaticsRegistry.h"
#include "common/VelmoAnswers.h"
#include "common/VoWebViewMng.h"
#include "engine/HttpClient.h"
#include "engine/PercentEncoding.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UrlOpener.h"
#include "engine/World.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include "screens/UiMng.h"
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<Velmo> Velmo::mng;
eng::CompRef<VoWebViewMng> Velmo::webviewMng;
// Empty until resetStatics fills in the built-in devices; HandleCommonInfo then only appends to
// them.
std::vector<std::string> Velmo::iPadModelList;
std::vector<std::pair<float, float>> Velmo::iPhoneList;
std::string Velmo::AppID;
std::string Velmo::Version;
std::string Velmo::ReviewVer = "0.0.0";
bool Velmo::AdMobFlag = false;
bool Velmo::AdMobVideoFlag = false;
bool Velmo::MaintenanceFlag = false;
bool Velmo::devSkipChecks = false;
int Velmo::handOverCount = 0;

namespace {
// Hands both functions to the registry while the program's static objects are built.
const StaticsRegistry::Entry statics{&Velmo::resetStatics, &Velmo::registerState};
} // namespace

namespace {

const char* const kIpCheck = "/appli/ipcheck_v2.php";
const char* const kGetData = "/appli/AppProperty/mysql_GetData.php";

std::vector<std::string> defaultIpads() {
    return {"iPad8", "iPad13", "iPad14"};
}
std::vector<std::pair<float, float>> defaultIphones() {
    return {{1125, 2436}, {828, 1792},  {1242, 2688}, {1080, 2340},
            {1170, 2532}, {1284, 2778}, {1080, 2338}};
}

} // namespace

// Puts back every static member; a new one needs its line here too, or its old value outlives a
// reset. handOverCount matters in particular, as OnCloseEnd hands over only while it is zero.
void Velmo::resetStatics() {
    mng = {};
    webviewMng = {};
    iPadModelList = defaultIpads();
    iPhoneList = defaultIphones();
    AppID.clear();
    Version.clear();
    ReviewVer = "0.0.0";
    AdMobFlag = false;
    AdMobVideoFlag = false;
    MaintenanceFlag = false;
    devSkipChecks = false;
    handOverCount = 0;
}

// The lambdas capture nothing and read the statics when called, so a state dump shows the values
// of that moment.
void Velmo::registerState(eng::World& world) {
    world.registerState("Velmo.AppID", [] { return nlohmann::json(AppID); });
    world.registerState("Velmo.Version", [] { return nlohmann::json(Version); });
    world.registerState("Velmo.ReviewVer", [] { return nlohmann::json(ReviewVer); });
    world.registerState("Velmo.MaintenanceFlag", [] { return nlohmann::json(MaintenanceFlag); });
    world.registerState("Velmo.AdMobFlag", [] { return nlohmann::json(AdMobFlag); });
    world.registerState("Velmo.AdMobVideoFlag", [] { return nlohmann::json(AdMobVideoFlag); });
    world.registerState("Velmo.iPadModelList", [] { return nlohmann::json(iPadModelList); });
    world.registerState("Velmo.iPhoneList", [] {
        nlohmann::json out = nlohmann::json::array();
        for (auto& [w, h] : iPhoneList)
            out.push_back({w, h});
        return out;
    });
    world.registerState("Velmo.handOverCount", [] { return nlohmann::json(handOverCount); });
    world.registerState("Velmo.devSkipChecks", [] { return nlohmann::json(devSkipChecks); });
}

void Velmo::dumpFields(nlohmann::json& out) const {
    out["OS"] = OS;
    out["NonNetworkFlag"] = NonNetworkFlag;
    out["UpdateFlag"] = UpdateFlag;
    out["NewsFlag"] = NewsFlag;
    out["NewsLinkFlag"] = NewsLinkFlag;
    out["LinkURL"] = LinkURL;
    out["Bundle"] = Bundle;
    out["Path"] = Path;
    out["RequirePlayCount"] = RequirePlayCount;
    out["timeOut"] = timeOut;
}

// --- start-up ---

void Velmo::onEnabled() {
    // The module's object lives for the whole run; re-enabling it is not a new start.
    if (registered_) return;
    registered_ = true;
    mng = this;
    if (WebViewObj) webviewMng = WebViewObj->get<VoWebViewMng>();
    OS = "Android";
    if (!platform().device.japanese()) TextLocarize();
    auto& store = *platform().store;
    // Both values are written only when missing, so a countdown already under way survives a
    // restart.
    if (!store.hasKey(keys::recReviewCnt)) store.setInt(keys::recReviewCnt, 1);
    if (!store.hasKey(keys::recReviewPlayCnt))
        store.setInt(keys::recReviewPlayCnt, RequirePlayCount);
}

// Both conditions are needed: CheckATT opens the same frame without enabling the touch blocker, so
// an open frame alone may be the tracking panel. A missing frame or blocker counts as no notice.
bool Velmo::NoticeShowing() const {
    return AlertObj && AlertObj->activeInHierarchy() && boxCollider && boxCollider->enabled();
}

// Also the action of the "Retry" button. Clearing NonNetworkFlag first keeps an earlier refusal
// from bringing the network panel back after a good chain.
void Velmo::Init() {
    NonNetworkFlag = false;
    if (canvas)
        canvas->referenceResolution = {static_cast<float>(UiMng::targetWidth),
                                       UiMng::kCanvasHeight};
    // The device's own values hold until the property answer replaces them. If that answer is
    // refused before then, VersionCheck compares the version with itself, say 120 with 120, and
    // finds no update.
    AppID = platform().device.appId;
    Version = platform().device.appVersion;
    if (devSkipChecks) {
        // Developer start: no request at all, the same ending as a clean chain.
        if (UiMng::mng) UiMng::mng->UIControl();
        if (canvas) canvas->setEnabled(false);
        if (boxCollider) boxCollider->setEnabled(false);
        // The routine waits before it does anything else, so the hand-over runs only after Init
        // has returned.
        startRoutine(ContinueAtEndOfFrame());
        return;
    }
    startRoutine(CheckChain());
}

eng::Routine Velmo::ContinueAtEndOfFrame() {
    co_await eng::WaitEndOfFrame{};
    ProcessContinue();
}

// Counts the call even when there is no DataMng to receive it; OnCloseEnd uses the count to avoid
// a second hand-over.
void Velmo::ProcessContinue() {
    ++handOverCount;
    if (DataMng::mng) DataMng::mng->AdSetting();
}

namespace {
// Marked done from the start, so the chain's wait on it can end and the usual handlers deal with
// the missing client.
std::shared_ptr<eng::HttpRequest> failedRequest(const std::string& why) {
    auto r = std::make_shared<eng::HttpRequest>();
    r->done = true;
    r->error = why;
    return r;
}
} // namespace

// The path is appended to the server address as it is, so it has to bring its own leading slash.
std::shared_ptr<eng::HttpRequest> Velmo::SendGet(const char* path) {
    auto& p = platform();
    return p.http ? p.http->get(p.settings.infoServerUrl + path, timeOut)
                  : failedRequest("no HTTP client");
}

std::shared_ptr<eng::HttpRequest> Velmo::SendPost(const eng::HttpForm& form) {
    auto& p = platform();
    return p.http ? p.http->postForm(p.settings.infoServerUrl + kGetData, form, timeOut)
                  : failedRequest("no HTTP client");
}

// The start-up checks, one request after another: the country, the common information, the
// app's properties with the version check, the current notification; then a notice or the
// hand-over. A refused answer only sets a flag, so every request is always sent.
eng::Routine Velmo::CheckChain() {
    auto& p = platform();
    auto req = SendGet(kIpCheck);
    co_await eng::WaitRequest{req};
    // Without a clock both hours are 0, and a difference of 0 never makes HandleCountry guess
    // "JP".
    HandleCountry(req->done, req->body, p.clock ? p.clock->localHour() : 0,
                  p.clock ? p.clock->utcHour() : 0, p.log);

    req = SendPost({{"Mode", "CommonInfo"}});
    co_await eng::WaitRequest{req};
    HandleCommonInfo(*req, p.log);
    // Whatever the answer was, the screens get their tall-screen and viewer layout.
    if (UiMng::mng) UiMng::mng->UIControl();

    req = SendPost({{"Mode", "Property"}, {"Bundle", Bundle}});
    co_await eng::WaitRequest{req};
    HandleProperty(*req, p.log);
    // Must follow HandleProperty, which fills in the Version and ReviewVer compared here.
    VersionCheck(p.device.appVersion, p.log);

    req = SendPost({{"Mode", "Nortification"}, {"OS", OS}, {"Bundle", Bundle}});
    co_await eng::WaitRequest{req};
    HandleNotification(*req, p.device.japanese(), p.log);
    req.reset();
    Decide();
}

// With no flag set, the canvas and the touch blocker go at once and the game continues. Otherwise
// the blocker is left alone, so it can hold the screens while the notice is up.
void Velmo::Decide() {
    if (NonNetworkFlag || UpdateFlag || MaintenanceFlag || NewsFlag) {
        startRoutine(ShowAlert());
        return;
    }
    if (canvas) canvas->setEnabled(false);
    if (boxCollider) boxCollider->setEnabled(false);
    ProcessContinue();
}

// --- notice panels ---

namespace {
// A missing object, or one without a RectTransform, measures 0, so ShowAlert's wait for growth
// then ends by its time limit.
float heightOf(const eng::ObjRef& obj) {
    if (!obj) return 0;
    auto* rt = obj->get<eng::RectTransform>();
    return rt ? rt->rectSize().y : 0;
}
void setActive(const eng::ObjRef& obj, bool on) {
    if (obj) obj->setActive(on);
}
// What a panel says, read out to a screen reader as it opens: its title and description.
void announcePanel(eng::Platform& p, eng::CompRef<eng::UIText>& index,
                   eng::CompRef<eng::UIText>& discript) {
    std::string line;
    for (auto* t : {index.get(), discript.get()}) {
        // A missing or empty text is left out along with its separator, so "Maintenance" alone is
        // read without a trailing stop.
        if (!t || t->text.empty()) continue;
        if (!line.empty()) line += p.device.japanese() ? "。" : ". ";
        line += t->text;
    }
    // A line break is only layout, so it is read as a blank. Its byte never occurs inside a longer
    // UTF-8 character, so Japanese text stays whole.
    for (char& c : line)
        if (c == '\n') c = ' ';
    p.announce(line);
}
} // namespace

// Only the first matching panel opens, in the order network, update, maintenance, news. With
// UpdateFlag and NewsFlag both set, the player sees the update panel and not the news.
eng::Routine Velmo::ShowAlert() {
    setActive(AlertObj, true);
    if (canvas) canvas->setEnabled(true);
    if (NonNetworkFlag) {
        setActive(AlertNetwork, true);
        announcePanel(platform(), NetworkIndex, NetworkDiscript);
        co_return;
    }
    if (UpdateFlag) {
        setActive(AlertUpdate, true);
        announcePanel(platform(), UpdateIndex, UpdateDiscript);
        co_return;
    }
    if (MaintenanceFlag) {
        setActive(AlertMaintenance, true);
        announcePanel(platform(), MaintenanceIndex, MaintenanceDiscript);
        co_return;
    }
    if (!NewsFlag) co_return;
    // Measured before the panel opens, as the height to outgrow: with 120 here, the wait below
    // ends at the first height above 120.
    float sizeY = heightOf(NewsDiscriptObj);
    setActive(AlertObj, true);
    setActive(AlertNews, true);
    announcePanel(platform(), NewsIndex, NewsDiscript);
    // Set before the first wait, so a closing during that wait already counts as closing the news.
    newsContinuePending_ = true;
    // The buttons come once the box has grown to its new text, or after a second at most,
    // so a text that does not make the box taller cannot leave the player without a way on.
    const double start = world().time();
    while (heightOf(NewsDiscriptObj) <= sizeY && world().time() - start < 1.0)
        co_await eng::WaitEndOfFrame{};
    setActive(NewsCheckObj, NewsLinkFlag);
    setActive(NewsCloseObj, true);
}

// Replaces the layout's texts and skips labels the layout does not have. The news description is
// not among them, since it comes from the notification answer.
void Velmo::TextLocarize() {
    auto set = [](eng::CompRef<eng::UIText>& t, const char* text) {
        if (t) t->text = text;
    };
    set(NetworkIndex, "No Network Connection");
    set(NetworkDiscript,
        "Can't connect to the server.\nPlease check your internet connection and retry.");
    set(NetworkLink, "Retry");
    set(MaintenanceIndex, "Maintenance");
    set(MaintenanceDiscript,
        "We are currently performing maintenance.\nFor maintenance period and details,\nPlease "
        "check on our official Twitter account.");
    set(MaintenanceLink, "Official Twitter");
    set(UpdateIndex, "New Version Available");
    set(UpdateDiscript,
        "The latest version has been published in the store\nPlease update from the store");
    set(UpdateLink, "Update Now");
    set(NewsIndex, "Nortification");
    set(NewsCheck, "Check More");
    set(NewsClose, "Close");
    set(AttIndex, "Tracking is Turned OFF");
    set(AttDiscript, "Not be able to display appropriate Ads because tracking is turned "
                     "off.\nPlease turn on toggle "
                     "button and allow tracking,\nto display appropriate Ads for you. ");
    set(AttCaution, "* If do not allow, inappropriate Ads may be displayed.");
    set(AttAllow, "Allow Now");
    set(AttExtend, "Do Not Display For While");
    set(AttNotAllow, "Do Not Now");
}

// The type must match one of these words exactly, case included; any other text does nothing.
void Velmo::ButtonControl(const std::string& type) {
    auto& p = platform();
    if (type == "Retry") {
        Init();
    } else if (type == "Twitter") {
        if (p.urlOpener) p.urlOpener->open(p.settings.socialPageUrl);
    } else if (type == "Store") {
        // The identifier may come from the server: escaped, it stays one query value (a store
        // identifier of letters, digits, dots and underscores is sent unchanged).
        if (p.urlOpener)
            p.urlOpener->open(p.settings.storeUrl +
                              "/store/apps/details?id=" + eng::percentEncode(AppID));
    } else if (type == "Check") {
        // The link comes from the server: only a web address goes to the browser.
        if (!VelmoAnswers::IsWebAddress(LinkURL))
            p.log.line("Refused news link: " + VelmoAnswers::ForLog(LinkURL));
        else if (p.urlOpener)
            p.urlOpener->open(LinkURL);
    } else if (type == "Close") {
        OnClose();
    } else if (type == "Allow") {
        OnClose();
    } else if (type == "While") {
        // CheckATT reads this back as a boolean and then waits for AttMaxCheckCount instead of
        // AttDefCheckCount.
        p.store->setString(keys::recAttExtend, "True");
        OnClose();
    } else if (type == "NotAllow") {
        OnClose();
    }
}

void Velmo::OnClose() {
    // Has to be read before the panels are hidden below; afterwards activeSelf would be false and
    // the hand-over would be lost.
    bool newsClosed = newsContinuePending_ && AlertNews && AlertNews->activeSelf();
    setActive(AlertNetwork, false);
    setActive(AlertUpdate, false);
    setActive(AlertMaintenance, false);
    setActive(AlertNews, false);
    setActive(AlertAtt, false);
    if (newsClosed) newsContinuePending_ = false;
    // The "or" keeps the hand-over when a second closing starts within the quarter second, since
    // that one finds the news already dealt with.
    closeContinues_ = closeContinues_ || newsClosed;
    startRoutine(OnCloseEnd());
}

eng::Routine Velmo::OnCloseEnd() {
    co_await eng::WaitSeconds{0.25};
    setActive(AlertObj, false);
    if (canvas) canvas->setEnabled(false);
    if (boxCollider) boxCollider->setEnabled(false);
    // A news notice is the last thing between the player and the title: go on from here,
    // unless a newer chain (a "Retry") has already handed over while the news was up.
    if (closeContinues_) {
        // Cleared before the hand-over, so of two overlapping closings only the first to end
        // continues.
        closeContinues_ = false;
        if (handOverCount == 0) ProcessContinue();
    }
}

// --- review and tracking consent ---

void Velmo::RequestReview() {
    auto& store = *platform().store;
    // Counts opportunities down to 1 and asks there: from 5 the stored value goes 4, 3, 2, 1 and
    // the fifth call asks. It stays at 1 until RequestReviewAndroid has finished without an error,
    // so a failed request is tried again at the next opportunity.
    int c = store.getInt(keys::recReviewPlayCnt);
    if (c != 1) {
        // A damaged stored countdown may already sit at the bottom of the range.
        store.setInt(keys::recReviewPlayCnt, c > std::numeric_limits<int>::min() ? c - 1 : c);
        return;
    }
    if (platform().device.android()) startRoutine(RequestReviewAndroid(0));
}

eng::Routine Velmo::RequestReviewAndroid(int cnt) {
    auto& p = platform();
    if (!p.review) co_return;
    auto request = p.review->requestReviewFlow();
    co_await eng::WaitRequest{request};
    if (request->error != 0) {
        p.log.line(p.review->errorName(request->error));
        co_return;
    }
    auto launch = p.review->launchReviewFlow();
    co_await eng::WaitRequest{launch};
    if (launch->error != 0) {
        p.log.line(p.review->errorName(launch->error));
        co_return;
    }
    auto& store = *p.store;
    // The wait grows with the square of the completed review flows: a stored 1 gives n = 2 and,
    // with RequirePlayCount 5, 2 * 2 * 5 = 20 as the next countdown. Adding in 64 bits keeps the
    // largest stored int from overflowing.
    std::int64_t n = static_cast<std::int64_t>(store.getInt(keys::setReviewCnt)) + 1;
    // n * n fits in 64 bits for any stored int; times the play count it may not (a damaged
    // store), so that product saturates.
    std::int64_t next = 0;
    if (__builtin_mul_overflow(n * n, static_cast<std::int64_t>(RequirePlayCount), &next))
        next = RequirePlayCount < 0 ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    // At least 1, the value at which RequestReview asks, and at most what a stored int can hold.
    cnt = static_cast<int>(
        std::clamp<std::int64_t>(next, 1, std::numeric_limits<std::int32_t>::max()));
    store.setInt(keys::setReviewCnt, static_cast<std::int32_t>(std::min<std::int64_t>(
                                         n, std::numeric_limits<std::int32_t>::max())));
    store.setInt(keys::recReviewPlayCnt, cnt);
}

void Velmo::CheckATT() {
    // Only the Denied status is counted and asked about; with any other, the stored count stays as
    // it is.
    auto& p = platform();
    if (!p.tracking || !p.tracking->available() ||
        p.tracking->status() != eng::ITrackingClient::Denied)
        return;
    auto& store = *p.store;
    bool extend = VelmoAnswers::ParseBoolText(store.getString(keys::recAttExtend)).value_or(false);
    int count = store.getInt(keys::recAttCnt);
    // From a count of 1, four checks raise it to 5 and the next one opens the panel; with the
    // "While" choice stored, it takes nine to reach 10.
    bool due = (!extend && count >= AttDefCheckCount) || (extend && count >= AttMaxCheckCount);
    if (due) {
        // The longer wait holds for one round only; the player has to choose it again.
        store.setString(keys::recAttExtend, "False");
        // The canvas was switched off when the start-up checks ended, so the panel needs it back
        // on.
        if (canvas) canvas->setEnabled(true);
        setActive(AlertObj, true);
        setActive(AlertAtt, true);
        announcePanel(p, AttIndex, AttDiscript);
        store.setInt(keys::recAttCnt, 1);
    } else {
        store.setInt(keys::recAttCnt, count + 1);
    }
}

void Velmo::RequestATT() {
    auto& p = platform();
    if (!p.tracking || !p.tracking->available()) return;
    // Built once and kept for later requests. It holds only a pointer to the log, so the log must
    // outlive the last call of the callback.
    if (!attCallback_) {
        eng::Log* log = &p.log;
        attCallback_ = [log](eng::ITrackingClient::Status s) {
            log->line(std::string("status: ") + eng::ITrackingClient::statusName(s));
        };
    }
    p.tracking->request(attCallback_);
}

} // namespace game
