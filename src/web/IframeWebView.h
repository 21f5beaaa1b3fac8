#pragma once
#include "platform/Services.h"
#include <memory>

namespace eng {

class CallLog;

// The page viewer of the browser: a sandboxed iframe laid over the viewer's rectangle (it
// may run scripts and forms but never navigate the game's page or reach its storage), with
// the page's loading indicator over it until the page has loaded (or is taken as failed: the
// page then hides the frame, and the game shows its own card under it). The close control and
// the rest of the viewer are the game's own. With a call log (test mode) it also records
// {"type":"webView","action":...} as the headless viewer does.
class IframeWebView : public IWebView {
  public:
    explicit IframeWebView(CallLog* calls);
    ~IframeWebView() override;
    IframeWebView(const IframeWebView&) = delete;
    IframeWebView& operator=(const IframeWebView&) = delete;
    void setRect(float x, float y, float w, float h) override;
    void setLoadingIndicator(bool on) override;
    void setBackKeyEnabled(bool on) override { backKey_ = on; }
    void load(const std::string& url) override;
    void show(float durationSeconds) override;
    bool failed() override;

  private:
    CallLog* calls_;
    int id_;
    bool loadingIndicator_ = false;
    bool backKey_ = true;
    bool failed_ = false;
    float x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

class IframeWebViewFactory : public IWebViewFactory {
  public:
    explicit IframeWebViewFactory(CallLog* calls) : calls_(calls) {}
    std::unique_ptr<IWebView> create() override { return std::make_unique<IframeWebView>(calls_); }

  private:
    CallLog* calls_;
};

} // namespace eng
