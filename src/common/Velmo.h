#pragma once
#include "engine/BoxCollider2D.h"
#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/HttpClient.h"
#include "engine/Routine.h"
#include "engine/Services.h"
#include "engine/UIText.h"
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace eng {
class Log;
} // namespace eng

namespace game {

class VoWebViewMng;

// The maker's common module: start-up checks, notice panels, review request, tracking
// consent; owner of the page viewer. One instance for the whole run.
class Velmo : public eng::Component {
  public:
    static eng::CompRef<Velmo> mng;
    static eng::CompRef<VoWebViewMng> webviewMng;
    static std::vector<std::string> iPadModelList;
    static std::vector<std::pair<float, float>> iPhoneList;
    static std::string AppID;
    static std::string Version;
    static std::string ReviewVer;
    static bool AdMobFlag;
    static bool AdMobVideoFlag;
    static bool MaintenanceFlag;
    // Developer aid (--stage-select): no request is sent, the chain ends as if all were clear.
    static bool devSkipChecks;
    // How often the start hand-over was called this run (shown by the "state" command).
    static int handOverCount;

    // Layout fields.
    eng::CompRef<eng::Canvas> canvas;
    eng::CompRef<eng::BoxCollider2D> boxCollider;
    eng::ObjRef BackgroundObj;
    eng::ObjRef AlertObj;
    // A notice of the start-up checks is up and not yet dealt with: its frame is shown and
    // the touch blocker still holds the screens (both go when it closes or hands over).
    bool NoticeShowing() const;
    eng::ObjRef WebViewObj;
    eng::ObjRef AlertNetwork, AlertMaintenance, AlertUpdate, AlertNews, AlertAtt;
    eng::CompRef<eng::UIText> NetworkIndex, NetworkDiscript, NetworkLink;
    eng::CompRef<eng::UIText> MaintenanceIndex, MaintenanceDiscript, MaintenanceLink;
    eng::CompRef<eng::UIText> UpdateIndex, UpdateDiscript, UpdateLink;
    eng::CompRef<eng::UIText> NewsIndex, NewsDiscript, NewsCheck, NewsClose;
    eng::CompRef<eng::UIText> AttIndex, AttDiscript, AttAppName, AttCaution, AttAllow, AttExtend,
        AttNotAllow;
    eng::ObjRef NewsDiscriptObj, NewsCheckObj, NewsCloseObj;
    std::string Bundle;
    std::string Path;
    int RequirePlayCount = 5;

    // Code-set fields.
    std::string OS;
    bool NonNetworkFlag = false;
    bool UpdateFlag = false;
    bool NewsFlag = false;
    bool NewsLinkFlag = false;
    std::string LinkURL;
    int timeOut = 60;
    int AttDefCheckCount = 5;
    int AttMaxCheckCount = 10;
    // The description of the last notification (also kept when there is no panel text).
    std::string newsText;

    // Starts a new check chain.
    void Init();
    // One review opportunity.
    void RequestReview();
    // One tracking-consent check, and the authorisation request.
    void CheckATT();
    void RequestATT();
    // The single handler of every panel button.
    void ButtonControl(const std::string& type);
    // The start hand-over.
    void ProcessContinue();
    // English panel texts.
    void TextLocarize();

    // --- Answer handling (VelmoAnswers.cpp), without HTTP or a world, so it can be tested and
    // fuzzed. ---
    // Country: returns true when the answer was taken as a country code. Writes DataMng::Area.
    static bool HandleCountry(bool done, const std::string& body, int localHour, int utcHour,
                              eng::Log& log);
    // The three POST answers. Each sets NonNetworkFlag on a refused answer.
    void HandleCommonInfo(const eng::HttpRequest& req, eng::Log& log);
    void HandleProperty(const eng::HttpRequest& req, eng::Log& log);
    void HandleNotification(const eng::HttpRequest& req, bool japanese, eng::Log& log);
    // The version check after the property answer: sets UpdateFlag when the store is newer.
    void VersionCheck(const std::string& ownVersion, eng::Log& log);

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "Velmo"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onEnabled() override;

  private:
    eng::Routine CheckChain();
    std::shared_ptr<eng::HttpRequest> SendGet(const char* path);
    std::shared_ptr<eng::HttpRequest> SendPost(const eng::HttpForm& form);
    eng::Routine ShowAlert();
    eng::Routine OnCloseEnd();
    eng::Routine RequestReviewAndroid(int cnt);
    eng::Routine ContinueAtEndOfFrame();
    void OnClose();
    void Decide();
    // "Failed: " and the answer; NonNetworkFlag.
    void Refuse(const std::string& body, eng::Log& log);
    // The JSON list of a POST answer, or nothing once the answer was refused.
    std::optional<nlohmann::json> AcceptedList(const eng::HttpRequest& req, eng::Log& log);

    bool registered_ = false;
    bool newsContinuePending_ = false; // the news notice holds back the hand-over
    bool closeContinues_ = false;      // the closing in progress ends with the hand-over
    std::function<void(eng::ITrackingClient::Status)> attCallback_;
};

} // namespace game
