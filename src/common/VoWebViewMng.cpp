#include "common/VoWebViewMng.h"
#include "app/CmnMng.h"
#include "app/StaticsRegistry.h"
#include "common/Velmo.h"
#include "engine/Canvas.h"
#include "engine/Platform.h"
#include "engine/UIImage.h"
#include "engine/World.h"
#include "screens/UiMng.h"
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<eng::WebViewObject> VoWebViewMng::webView;
std::string VoWebViewMng::type;
std::string VoWebViewMng::title;
std::string VoWebViewMng::page;

namespace {
const StaticsRegistry::Entry statics{&VoWebViewMng::resetStatics, &VoWebViewMng::registerState};
} // namespace

void VoWebViewMng::resetStatics() {
    webView = {};
    type.clear();
    title.clear();
    page.clear();
}

void VoWebViewMng::registerState(eng::World& world) {
    world.registerState("VoWebViewMng.type", [] { return nlohmann::json(type); });
    world.registerState("VoWebViewMng.webView",
                        [] { return nlohmann::json(static_cast<bool>(webView)); });
}

void VoWebViewMng::dumpFields(nlohmann::json& out) const {
    out["Url"] = Url;
}

namespace {
// The module's UI layer and its own rectangle.
eng::RectTransform* layerRect() {
    if (!Velmo::mng || !Velmo::mng->canvas) return nullptr;
    return Velmo::mng->canvas->gameObject().get<eng::RectTransform>();
}
} // namespace

float VoWebViewMng::layerY() const {
    // The layer covers the screen; its own rectangle sits with its centre at half its height
    // from the bottom, which is the anchored position the slides start and end at.
    eng::RectTransform* rt = layerRect();
    return rt ? rt->rectSize().y * 0.5f : 0.0f;
}

void VoWebViewMng::Init() {
    if (!Content || !TopObj || !WebviewObjRect) return;
    // Run again after a change of shape: the bar goes back to its own place on a short screen.
    if (!topBaseKept_) {
        topBaseKept_ = true;
        topBase_ = TopObj->anchoredPosition;
    }
    TopObj->anchoredPosition = UiMng::safeArea ? eng::Vec2{0, -40} : topBase_;
    Content->sizeDelta = {0, 0};
    // A page opened before this layout (from the loading title) is open or sliding: its
    // slides own the panel's place. Sending the panel to its waiting place below now would
    // carry the close control off the screen with the page still open, and the player could
    // only leave by quitting. The panel gets there at the end of its own slide-out instead.
    const bool pageOpen = gameObject().activeInHierarchy();
    if (eng::RectTransform* rt = layerRect(); rt && !pageOpen) {
        eng::Vec2 size = rt->rectSize();
        float r = Velmo::mng->canvas->referenceResolution.x;
        if (size.x > 0) Content->anchoredPosition = {0, -(r / size.x) * size.y};
    }
    float t = TopObj->anchoredPosition.y;
    float h = TopObj->rectSize().y;
    WebviewObjRect->anchoredPosition = {0, t - h};
    WebviewObjRect->sizeDelta = {0, t - h - 102 - static_cast<float>(UiMng::addBot)};
    // The open page's view follows its placeholder's new place.
    if (pageOpen && webView) webView->setReferenceRect(*WebviewObjRect);
}

void VoWebViewMng::onEnabled() {
    if (Velmo::mng && Velmo::mng->BackgroundObj)
        if (auto* img = Velmo::mng->BackgroundObj->get<eng::UIImage>()) img->color = {1, 1, 1, 0};
    const bool ja = platform().device.japanese();
    const auto& s = platform().settings;
    const std::string path = Velmo::mng ? Velmo::mng->Path : s.path;
    std::string name;
    bool known = true;
    if (type == "help") {
        name = ja ? "ヘルプ" : "HELP";
        Url = s.infoServerUrl + "/appli/" + path + (ja ? "/help.php?Lang=Ja" : "/help.php?Lang=En");
    } else if (type == "privacy") {
        name = ja ? "プライバシーポリシー" : "PRIVACY POLICY";
        Url = s.webSiteUrl + (ja ? "/appli/privacy/jp/" : "/appli/privacy/en/");
    } else if (type == "other") {
        name = title;
        Url = s.infoServerUrl + "/appli/" + path + "/" + page +
              (ja ? ".php?Lang=Ja" : ".php?Lang=En");
    } else {
        known = false;
    }
    if (known && TitleText) TitleText->text = name;
    startRoutine(Show());
}

eng::Routine VoWebViewMng::Show() {
    eng::GameObject* parent = WebviewObjRect ? &WebviewObjRect->gameObject() : &gameObject();
    eng::GameObject& obj = world().createObject("WebView", parent);
    auto& view = obj.add<eng::WebViewObject>();
    webView = &view;
    if (TitleText) view.setPageTitle(TitleText->text);
    if (WebviewObjRect) view.setReferenceRect(*WebviewObjRect);
    view.setLoadingIndicator(true);
    view.setBackKeyEnabled(false);
    view.load(Url);
    co_await eng::WaitEndOfFrame{};
    const float y = layerY();
    slides_.push_back(
        tween(eng::TweenParams{-y, 0, 0.2, 0, "linear", [this](float v) { ContentMove(v); },
                               [this] { OpenControlComp(); }}));
}

void VoWebViewMng::ContentMove(float next) {
    if (Content) Content->anchoredPosition = {0, next};
    if (webView && WebviewObjRect) webView->setReferenceRect(*WebviewObjRect);
}

void VoWebViewMng::OpenControlComp() {
    CmnMng::processFlag = false;
    if (webView) webView->show(0.4f);
}

void VoWebViewMng::OnCloseButton() {
    if (CmnMng::processFlag) return;
    CmnMng::processFlag = true;
    const float y = layerY();
    slides_.push_back(
        tween(eng::TweenParams{0, -y, 0.2, 0, "linear", [this](float v) { ContentMove(v); },
                               [this] { CloseControlComp(); }}));
}

void VoWebViewMng::CloseControlComp() {
    // The viewer is closed now: no slide of this opening may still move or close it later.
    for (eng::TweenSystem::Id id : slides_)
        world().tweens().cancel(id);
    slides_.clear();
    if (webView) world().destroy(&webView->gameObject());
    webView = {};
    CmnMng::processFlag = false;
    // The layer goes with the viewer, except under a notice that arrived while the page was
    // open: hiding it would leave the player with an invisible notice and no way on.
    if (Velmo::mng && Velmo::mng->canvas && !Velmo::mng->NoticeShowing())
        Velmo::mng->canvas->setEnabled(false);
    gameObject().setActive(false);
}

} // namespace game
