#pragma once
#include "engine/WebView.h"
#include <memory>
#include <string>

namespace eng {

class CallLog;

// Headless: records {"type":"webView","action":A} into the call log, A one of "create",
// "load" (with url, loadingIndicator, backKey), "show" (duration, x, y, w, h), "destroy".
class RecordingWebView : public PlaceholderWebView {
  public:
    explicit RecordingWebView(CallLog& calls);
    ~RecordingWebView() override;
    RecordingWebView(const RecordingWebView&) = delete;
    RecordingWebView& operator=(const RecordingWebView&) = delete;
    void load(const std::string& url) override;
    void show(float durationSeconds) override;

  private:
    CallLog& calls_;
};

class RecordingWebViewFactory : public IWebViewFactory {
  public:
    explicit RecordingWebViewFactory(CallLog& calls) : calls_(calls) {}
    std::unique_ptr<IWebView> create() override {
        return std::make_unique<RecordingWebView>(calls_);
    }

  private:
    CallLog& calls_;
};

} // namespace eng
