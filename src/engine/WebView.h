#pragma once
#include "engine/Component.h"
#include "engine/Services.h"
#include <memory>
#include <string>

namespace eng {

class RectTransform;

// What our own web view backends know about their page. Neither draws a real browser: the
// game shows a page card (title, address, a button that opens the address in the system
// browser) where the view would be, so the viewer's flow works the same everywhere.
class PlaceholderWebView : public IWebView {
  public:
    void setRect(float x, float y, float w, float h) override;
    void setLoadingIndicator(bool on) override { loadingIndicator_ = on; }
    void setBackKeyEnabled(bool on) override { backKey_ = on; }
    void load(const std::string& url) override;
    void show(float durationSeconds) override;

    const std::string& url() const { return url_; }
    bool visible() const { return visible_; }
    bool loadingIndicator() const { return loadingIndicator_; }
    bool backKeyEnabled() const { return backKey_; }
    float x() const { return x_; }
    float y() const { return y_; }
    float w() const { return w_; }
    float h() const { return h_; }

  private:
    std::string url_;
    bool visible_ = false;
    bool loadingIndicator_ = false;
    bool backKey_ = true;
    float x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// The object that carries a web view in the scene: it creates the view from the platform's
// factory when born, keeps it over a reference rectangle of the UI, and destroys it with
// the object. On our placeholder backends it also shows the page card once shown; over a
// real view that says its page failed, the card says it could not open the page.
class WebViewObject : public Component {
  public:
    // Follows this rectangle's place and size on screen (converted to screen pixels).
    void setReferenceRect(const RectTransform& rect);
    void setLoadingIndicator(bool on);
    void setBackKeyEnabled(bool on);
    void load(const std::string& url);
    void show(float durationSeconds);
    // The title shown on the page card.
    void setPageTitle(const std::string& title);

    IWebView* view() const { return view_.get(); }
    const std::string& url() const { return url_; }
    bool shown() const { return shown_; }
    const char* typeName() const override { return "WebViewObject"; }
    void dumpFields(nlohmann::json& out) const override;

    bool failed() const { return failed_; }

  protected:
    void onCreated() override;
    void onDestroyed() override;
    void onUpdate() override;
    bool wantsUpdate() const override { return true; }

  private:
    void buildCard();
    void refreshCard();
    std::unique_ptr<IWebView> view_;
    std::string url_;
    std::string title_;
    bool shown_ = false;
    bool placeholder_ = false;
    bool failed_ = false;
    ObjRef card_;
};

} // namespace eng
