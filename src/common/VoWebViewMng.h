#pragma once
#include "engine/Component.h"
#include "engine/RectTransform.h"
#include "engine/Routine.h"
#include "engine/Tween.h"
#include "engine/UIText.h"
#include "engine/WebView.h"
#include <string>
#include <vector>

namespace game {

// The in-app page viewer on the maker's module: a panel with a title bar slides up, a web
// view over the placeholder shows the page, the close control slides it down again.
class VoWebViewMng : public eng::Component {
  public:
    // Layout fields.
    eng::CompRef<eng::RectTransform> Content;
    eng::CompRef<eng::RectTransform> TopObj;
    eng::CompRef<eng::UIText> TitleText;
    eng::CompRef<eng::RectTransform> WebviewObjRect;

    // The address to load; replaced for the three known page types.
    std::string Url = "https://www.example.com/";

    static eng::CompRef<eng::WebViewObject> webView;
    static std::string type;
    static std::string title;
    static std::string page;

    // Lays the viewer out for the current screen.
    void Init();
    // Update callback of both slides.
    void ContentMove(float next);
    // Handler of the close control.
    void OnCloseButton();

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "VoWebViewMng"; }
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onEnabled() override;

  private:
    bool topBaseKept_ = false;
    eng::Vec2 topBase_{};
    eng::Routine Show();
    void OpenControlComp();
    void CloseControlComp();
    // Y of the slides: the vertical anchored position of the UI layer's own rectangle.
    float layerY() const;
    // Slides started since the last close. Tweens of an inactive object wait, so a slide left
    // over from quick presses would otherwise run (and close the viewer) at the next opening.
    std::vector<eng::TweenSystem::Id> slides_;
};

} // namespace game
