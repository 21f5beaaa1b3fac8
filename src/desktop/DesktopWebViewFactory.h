#pragma once
#include "engine/WebView.h"
#include <memory>

namespace eng {

// The desktop has no web view of its own: each page is our page card, with a button that
// opens the address in the system browser.
class DesktopWebViewFactory : public IWebViewFactory {
  public:
    std::unique_ptr<IWebView> create() override { return std::make_unique<PlaceholderWebView>(); }
};

} // namespace eng
