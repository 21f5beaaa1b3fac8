#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "platform/HttpClient.h"
#include "platform/JsonReader.h"
#include "platform/Platform.h"
#include "platform/RectTransform.h"
#include "platform/UrlOpener.h"
#include "platform/World.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include "screens/UiMng.h"
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<Velmo> Velmo::mng;
eng::CompRef<VoWebViewMng> Velmo::webviewMng;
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

const char* const kIpCheck = "/appli/ipcheck_v2.php";
const char* const kGetData = "/appli/AppProperty/mysql_GetData.php";

std::vector<std::string> defaultIpads() {
    return {"iPad8", "iPad13", "iPad14"};
}
std::vector<std::pair<float, float>> defaultIphones() {
    return {{1125, 2436}, {828, 1792},  {1242, 2688}, {1080, 2340},
            {1170, 2532}, {1284, 2778}, {1080, 2338}};
}

// Server answers go into the log; keep a hostile one from forging lines or flooding it.
std::string forLog(const std::string& text) {
    constexpr std::size_t kMax = 4096;
    if (text.size() <= kMax) return eng::printableForLog(text);
    return eng::printableForLog(text.substr(0, kMax)) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

// Percent-encodes everything but the unreserved characters of a URL.
std::string queryValue(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

bool containsError(const std::string& body) {
    return body.find("Error") != std::string::npos;
}

// Characters of a text: UTF-8 code points when it is valid UTF-8, else bytes.
std::size_t charCount(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xe  ? 3
                          : (c >> 3) == 0x1e ? 4
                                             : 0;
        if (len == 0 || i + len > s.size()) return s.size();
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return s.size();
        i += len;
        ++n;
    }
    return n;
}

// Reading one text value of an answer object: absent, a text, or something else (refused).
enum class Got { Absent, Text, Bad };
Got readText(const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return Got::Absent;
    if (!it->is_string()) return Got::Bad;
    out = it->get<std::string>();
    return Got::Text;
}

std::optional<std::int32_t> parseInt32(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    bool neg = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max() ||
        v < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

int digitCount(std::int64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

} // namespace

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
    if (!store.hasKey(keys::recReviewCnt)) store.setInt(keys::recReviewCnt, 1);
    if (!store.hasKey(keys::recReviewPlayCnt))
        store.setInt(keys::recReviewPlayCnt, RequirePlayCount);
}

bool Velmo::NoticeShowing() const {
    return AlertObj && AlertObj->activeInHierarchy() && boxCollider && boxCollider->enabled();
}

void Velmo::Init() {
    NonNetworkFlag = false;
    if (canvas) canvas->referenceResolution = {static_cast<float>(UiMng::targetWidth), 960.0f};
    AppID = platform().device.appId;
    Version = platform().device.appVersion;
    if (devSkipChecks) {
        // Developer start: no request at all, the same ending as a clean chain.
        if (UiMng::mng) UiMng::mng->UIControl();
        if (canvas) canvas->setEnabled(false);
        if (boxCollider) boxCollider->setEnabled(false);
        startRoutine(ContinueAtEndOfFrame());
        return;
    }
    startRoutine(CountryCode());
}

eng::Routine Velmo::ContinueAtEndOfFrame() {
    co_await eng::WaitEndOfFrame{};
    ProcessContinue();
}

void Velmo::ProcessContinue() {
    ++handOverCount;
    if (DataMng::mng) DataMng::mng->AdSetting();
}

namespace {
std::shared_ptr<eng::HttpRequest> failedRequest(const std::string& why) {
    auto r = std::make_shared<eng::HttpRequest>();
    r->done = true;
    r->error = why;
    return r;
}
} // namespace

// The waits below are named locals capturing a plain pointer (the frame keeps the request
// alive): GCC 12 destroys a temporary awaiter twice when it is ready at once, which freed
// the request twice whenever an answer had already arrived.
eng::Routine Velmo::CountryCode() {
    auto& p = platform();
    auto req = p.http ? p.http->get(p.settings.infoServerUrl + kIpCheck, timeOut)
                      : failedRequest("no HTTP client");
    eng::WaitUntil untilReq{[r = req.get()] { return r->done; }};
    co_await untilReq;
    int local = p.clock ? p.clock->localHour() : 0;
    int utc = p.clock ? p.clock->utcHour() : 0;
    HandleCountry(req->done, req->body, local, utc, p.log);
    req.reset();
    startRoutine(GetCommonInfo());
}

eng::Routine Velmo::GetCommonInfo() {
    auto& p = platform();
    eng::HttpForm form{{"Mode", "CommonInfo"}};
    auto req = p.http ? p.http->postForm(p.settings.infoServerUrl + kGetData, form, timeOut)
                      : failedRequest("no HTTP client");
    eng::WaitUntil untilReq{[r = req.get()] { return r->done; }};
    co_await untilReq;
    HandleCommonInfo(*req, p.log);
    // Whatever the answer was, the screens get their tall-screen and viewer layout.
    if (UiMng::mng) UiMng::mng->UIControl();
    req.reset();
    startRoutine(GetProperty());
}

eng::Routine Velmo::GetProperty() {
    auto& p = platform();
    eng::HttpForm form{{"Mode", "Property"}, {"Bundle", Bundle}};
    auto req = p.http ? p.http->postForm(p.settings.infoServerUrl + kGetData, form, timeOut)
                      : failedRequest("no HTTP client");
    eng::WaitUntil untilReq{[r = req.get()] { return r->done; }};
    co_await untilReq;
    HandleProperty(*req, p.log);
    VersionCheck(p.device.appVersion, p.log);
    req.reset();
    startRoutine(GetNortification());
}

eng::Routine Velmo::GetNortification() {
    auto& p = platform();
    eng::HttpForm form{{"Mode", "Nortification"}, {"OS", OS}, {"Bundle", Bundle}};
    auto req = p.http ? p.http->postForm(p.settings.infoServerUrl + kGetData, form, timeOut)
                      : failedRequest("no HTTP client");
    eng::WaitUntil untilReq{[r = req.get()] { return r->done; }};
    co_await untilReq;
    HandleNotification(*req, p.device.japanese(), p.log);
    Decide();
    req.reset();
}

void Velmo::Decide() {
    if (NonNetworkFlag || UpdateFlag || MaintenanceFlag || NewsFlag) {
        startRoutine(ShowAlert());
        return;
    }
    if (canvas) canvas->setEnabled(false);
    if (boxCollider) boxCollider->setEnabled(false);
    ProcessContinue();
}

// --- answers ---

bool Velmo::HandleCountry(bool done, const std::string& body, int localHour, int utcHour,
                          eng::Log& log) {
    if (done && charCount(body) == 2) {
        DataMng::Area = body;
        log.line("country_code: " + forLog(body));
        return true;
    }
    int diff = localHour - utcHour;
    if (diff == 9 || diff == -15) DataMng::Area = "JP";
    log.line("LanguageSetting: " + (DataMng::Area ? forLog(*DataMng::Area) : std::string()));
    return false;
}

void Velmo::Refuse(const std::string& body, eng::Log& log) {
    log.line("Failed: " + forLog(body));
    NonNetworkFlag = true;
}

std::optional<nlohmann::json> Velmo::AcceptedList(const eng::HttpRequest& req, eng::Log& log) {
    // A failed request, an answer with "Error" in it, an empty answer or one that is not a
    // JSON list: each is refused the same way, and the step goes on without it.
    if (!req.success) {
        log.line(forLog(req.error));
        NonNetworkFlag = true;
        return std::nullopt;
    }
    const std::string& body = req.body;
    if (containsError(body) || body.empty()) {
        Refuse(body, log);
        return std::nullopt;
    }
    auto json = eng::parseJsonCapped(body);
    if (!json || !json->is_array()) {
        Refuse(body, log);
        return std::nullopt;
    }
    return json;
}

void Velmo::HandleCommonInfo(const eng::HttpRequest& req, eng::Log& log) {
    auto json = AcceptedList(req, log);
    if (!json) return;
    const std::string& body = req.body;
    for (const auto& row : *json) {
        if (!row.is_object()) return Refuse(body, log);
        std::string kind, data;
        Got k = readText(row, "Kind", kind);
        if (k == Got::Bad) return Refuse(body, log);
        if (k == Got::Absent) continue;
        if (kind == "iPadModel") {
            if (readText(row, "Data", data) != Got::Text) return Refuse(body, log);
            if (std::find(iPadModelList.begin(), iPadModelList.end(), data) ==
                iPadModelList.end()) {
                iPadModelList.push_back(data);
                log.line(forLog(data));
            }
        } else if (kind == "iPhoneSize") {
            if (readText(row, "Data", data) != Got::Text) return Refuse(body, log);
            std::size_t comma = data.find(',');
            if (comma == std::string::npos) return Refuse(body, log);
            std::size_t comma2 = data.find(',', comma + 1);
            auto w = parseInt32(std::string_view(data).substr(0, comma));
            auto h = parseInt32(std::string_view(data).substr(
                comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1));
            if (!w || !h) return Refuse(body, log);
            std::pair<float, float> size{static_cast<float>(*w), static_cast<float>(*h)};
            if (std::find(iPhoneList.begin(), iPhoneList.end(), size) == iPhoneList.end())
                iPhoneList.push_back(size);
        }
    }
}

void Velmo::HandleProperty(const eng::HttpRequest& req, eng::Log& log) {
    auto json = AcceptedList(req, log);
    if (!json) return;
    const std::string& body = req.body;
    // A boolean value of a row; absent or not a boolean text refuses the answer.
    auto readBool = [](const nlohmann::json& row, const std::string& key) -> std::optional<bool> {
        std::string t;
        if (readText(row, key.c_str(), t) != Got::Text) return std::nullopt;
        return ParseBoolText(t);
    };
    for (const auto& row : *json) {
        if (!row.is_object()) return Refuse(body, log);
        std::string bundle;
        Got b = readText(row, "Bundle", bundle);
        if (b == Got::Bad) return Refuse(body, log);
        if (b == Got::Text && bundle == "All") {
            auto m = readBool(row, "Maintenance");
            if (!m) return Refuse(body, log);
            MaintenanceFlag = *m;
            continue;
        }
        // This app's row. An absent text key gives none (an empty text).
        for (auto [key, field] : {std::pair{OS + "ID", &AppID}, std::pair{OS + "Ver", &Version},
                                  std::pair{std::string("ReviewVer"), &ReviewVer}}) {
            std::string t;
            Got g = readText(row, key.c_str(), t);
            if (g == Got::Bad) return Refuse(body, log);
            *field = g == Got::Text ? t : std::string();
        }
        auto ad = readBool(row, OS + "AdMob");
        if (!ad) return Refuse(body, log);
        AdMobFlag = *ad;
        auto adv = readBool(row, OS + "AdMobVideo");
        if (!adv) return Refuse(body, log);
        AdMobVideoFlag = *adv;
        if (!MaintenanceFlag) {
            auto m = readBool(row, "Maintenance");
            if (!m) return Refuse(body, log);
            MaintenanceFlag = *m;
        }
    }
}

void Velmo::VersionCheck(const std::string& ownVersion, eng::Log& log) {
    if (ownVersion == ReviewVer) return;
    auto own = VersionNumber(ownVersion);
    auto store = VersionNumber(Version);
    if (!own || !store) {
        log.line("Version check skipped: cannot compare \"" + forLog(ownVersion) + "\" with \"" +
                 forLog(Version) + "\"");
        return;
    }
    if (StoreIsNewer(*own, *store)) UpdateFlag = true;
}

std::optional<std::int32_t> Velmo::VersionNumber(std::string_view text) {
    std::int64_t v = 0;
    bool any = false;
    for (char c : text) {
        if (c == '.') continue;
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        any = true;
        if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

bool Velmo::StoreIsNewer(std::int32_t own, std::int32_t store) {
    // The maker's rule: when the two numbers differ in length, only ours is scaled, once.
    std::int64_t o = own;
    if (digitCount(own) != digitCount(store)) o *= 10;
    return o < store;
}

std::optional<bool> Velmo::ParseBoolText(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    auto eq = [&](const char* word) {
        std::string_view w(word);
        if (t.size() != w.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != w[i]) return false;
        }
        return true;
    };
    if (eq("true")) return true;
    if (eq("false")) return false;
    return std::nullopt;
}

void Velmo::HandleNotification(const eng::HttpRequest& req, bool japanese, eng::Log& log) {
    if (!req.success) {
        log.line(forLog(req.error));
        NonNetworkFlag = true;
        return;
    }
    const std::string& body = req.body;
    if (!containsError(body) && body != "null") {
        auto json = eng::parseJsonCapped(body);
        if (!json || !json->is_array()) return Refuse(body, log);
        NewsFlag = true;
        for (const auto& entry : *json) {
            if (!entry.is_object()) return Refuse(body, log);
            std::string text;
            Got d = readText(entry, japanese ? "DiscriptJP" : "DiscriptEN", text);
            if (d == Got::Bad) return Refuse(body, log);
            newsText = d == Got::Text ? text : std::string();
            if (NewsDiscript) NewsDiscript->text = newsText;
            std::string link;
            Got l = readText(entry, "LinkURL", link);
            if (l == Got::Bad) return Refuse(body, log);
            if (l == Got::Text) {
                NewsLinkFlag = true;
                LinkURL = link;
            }
        }
    } else if (body == "null") {
        log.line("Notification is " + body);
    } else {
        Refuse(body, log);
    }
}

bool Velmo::IsWebAddress(const std::string& url) {
    auto starts = [&](std::string_view scheme) {
        if (url.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return (starts("https://") || starts("http://")) && eng::isOpenableUrl(url);
}

// --- notice panels ---

namespace {
float heightOf(const eng::ObjRef& obj) {
    if (!obj) return 0;
    auto* rt = obj->get<eng::RectTransform>();
    return rt ? rt->rectSize().y : 0;
}
void setActive(const eng::ObjRef& obj, bool on) {
    if (obj) obj->setActive(on);
}
} // namespace

eng::Routine Velmo::ShowAlert() {
    setActive(AlertObj, true);
    if (canvas) canvas->setEnabled(true);
    if (NonNetworkFlag) {
        setActive(AlertNetwork, true);
        co_return;
    }
    if (UpdateFlag) {
        setActive(AlertUpdate, true);
        co_return;
    }
    if (MaintenanceFlag) {
        setActive(AlertMaintenance, true);
        co_return;
    }
    if (!NewsFlag) co_return;
    float sizeY = heightOf(NewsDiscriptObj);
    setActive(AlertObj, true);
    setActive(AlertNews, true);
    newsContinuePending_ = true;
    // The buttons come once the box has grown to its new text, or after a second at most,
    // so a text that does not make the box taller cannot leave the player without a way on.
    const double start = world().time();
    while (heightOf(NewsDiscriptObj) <= sizeY && world().time() - start < 1.0)
        co_await eng::WaitEndOfFrame{};
    setActive(NewsCheckObj, NewsLinkFlag);
    setActive(NewsCloseObj, true);
}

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
            p.urlOpener->open(p.settings.storeUrl + "/store/apps/details?id=" + queryValue(AppID));
    } else if (type == "Check") {
        // The link comes from the server: only a web address goes to the browser.
        if (!IsWebAddress(LinkURL))
            p.log.line("Refused news link: " + forLog(LinkURL));
        else if (p.urlOpener)
            p.urlOpener->open(LinkURL);
    } else if (type == "Close") {
        OnClose();
    } else if (type == "Allow") {
        OnClose();
    } else if (type == "While") {
        p.store->setString(keys::recAttExtend, "True");
        OnClose();
    } else if (type == "NotAllow") {
        OnClose();
    }
}

void Velmo::OnClose() {
    bool newsClosed = newsContinuePending_ && AlertNews && AlertNews->activeSelf();
    setActive(AlertNetwork, false);
    setActive(AlertUpdate, false);
    setActive(AlertMaintenance, false);
    setActive(AlertNews, false);
    setActive(AlertAtt, false);
    if (newsClosed) newsContinuePending_ = false;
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
        closeContinues_ = false;
        if (handOverCount == 0) ProcessContinue();
    }
}

// --- review and tracking consent ---

void Velmo::RequestReview() {
    auto& store = *platform().store;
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
    eng::WaitUntil untilRequest{[r = request.get()] { return r->done; }};
    co_await untilRequest;
    if (request->error != 0) {
        p.log.line(p.review->errorName(request->error));
        co_return;
    }
    auto launch = p.review->launchReviewFlow();
    eng::WaitUntil untilLaunch{[r = launch.get()] { return r->done; }};
    co_await untilLaunch;
    if (launch->error != 0) {
        p.log.line(p.review->errorName(launch->error));
        co_return;
    }
    auto& store = *p.store;
    std::int64_t n = static_cast<std::int64_t>(store.getInt(keys::setReviewCnt)) + 1;
    // n * n fits in 64 bits for any stored int; times the play count it may not (a damaged
    // store), so that product saturates.
    std::int64_t next = 0;
    if (__builtin_mul_overflow(n * n, static_cast<std::int64_t>(RequirePlayCount), &next))
        next = RequirePlayCount < 0 ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    cnt = static_cast<int>(
        std::clamp<std::int64_t>(next, 1, std::numeric_limits<std::int32_t>::max()));
    store.setInt(keys::setReviewCnt, static_cast<std::int32_t>(std::min<std::int64_t>(
                                         n, std::numeric_limits<std::int32_t>::max())));
    store.setInt(keys::recReviewPlayCnt, cnt);
}

void Velmo::CheckATT() {
    auto& p = platform();
    if (!p.tracking || !p.tracking->available() ||
        p.tracking->status() != eng::ITrackingClient::Denied)
        return;
    auto& store = *p.store;
    bool extend = ParseBoolText(store.getString(keys::recAttExtend)).value_or(false);
    int count = store.getInt(keys::recAttCnt);
    bool due = (!extend && count >= AttDefCheckCount) || (extend && count >= AttMaxCheckCount);
    if (due) {
        store.setString(keys::recAttExtend, "False");
        if (canvas) canvas->setEnabled(true);
        setActive(AlertObj, true);
        setActive(AlertAtt, true);
        store.setInt(keys::recAttCnt, 1);
    } else {
        store.setInt(keys::recAttCnt, count + 1);
    }
}

void Velmo::RequestATT() {
    auto& p = platform();
    if (!p.tracking || !p.tracking->available()) return;
    if (!attCallback_) {
        eng::Log* log = &p.log;
        attCallback_ = [log](eng::ITrackingClient::Status s) {
            log->line(std::string("status: ") + eng::ITrackingClient::statusName(s));
        };
    }
    p.tracking->request(attCallback_);
}

} // namespace game
