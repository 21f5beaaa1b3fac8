/*
 * Shows a web page over an object's rectangle, with a card of ordinary UI objects to stand in when
 * there is no page to see. Creation takes a view from the platform or falls back to a placeholder,
 * and later calls are passed on to that view. The address, title and shown state are also kept
 * here, because the card is filled from them; each change to them ends in refreshCard, which alone
 * decides whether the card is visible. A real view is polled for failure on every update, and its
 * card is built only when first needed.
 */
#include "engine/WebView.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/UrlOpener.h"
#include "engine/World.h"
#include <nlohmann/json.hpp>

namespace eng {

void PlaceholderWebView::setRect(float x, float y, float w, float h) {
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
}

void PlaceholderWebView::load(const std::string& url) {
    url_ = url;
}

void PlaceholderWebView::show(float /*durationSeconds*/) {
    visible_ = true;
}

void WebViewObject::onCreated() {
    // A RectTransform that is already there keeps its layout; stretching is only the default.
    if (!gameObject().get<RectTransform>()) RectTransform::stretch(gameObject());
    if (platform().webViews) view_ = platform().webViews->create();
    if (!view_) {
        // A platform without a web view still gets our page card, so the viewer opens and closes.
        platform().log.line("No web view on this platform: showing the page card");
        view_ = std::make_unique<PlaceholderWebView>();
    }
    // Asks the view itself instead of remembering the branch above, since a platform's factory may
    // hand out a placeholder too.
    placeholder_ = dynamic_cast<PlaceholderWebView*>(view_.get()) != nullptr;
    if (placeholder_) buildCard();
}

// A real view's page may fail at any time after loading starts (and come after all later);
// the card under it follows.
void WebViewObject::onUpdate() {
    // A placeholder loads no page that could fail, and its card exists from creation.
    if (placeholder_ || !view_) return;
    bool failed = view_->failed();
    // Only a change goes further, so a steady state neither rewrites the card nor marks the world
    // dirty each frame.
    if (failed == failed_) return;
    failed_ = failed;
    // The card is kept once built: a page that fails, recovers and fails again reuses it.
    if (failed_ && !card_) buildCard();
    refreshCard();
    world().markDirty();
}

void WebViewObject::onDestroyed() {
    view_.reset();
}

void WebViewObject::setReferenceRect(const RectTransform& rect) {
    if (!view_) return;
    const Platform& p = platform();
    // The renderer's own frame size wins over the device's screen size whenever there is a
    // renderer.
    float sw = p.renderer ? static_cast<float>(p.renderer->width())
                          : static_cast<float>(p.device.screenWidth);
    float sh = p.renderer ? static_cast<float>(p.renderer->height())
                          : static_cast<float>(p.device.screenHeight);
    const Canvas* cv = rect.canvas();
    // Without a canvas, one unit counts as one pixel.
    float scale = cv ? cv->scaleFactor(sw, sh) : 1.0f;
    // For example, with sh 1000, scale 2 and a rectangle at (10, 50) of 100 x 200, the view gets x
    // 20, y 1000 - 250 * 2 = 500, width 200 and height 400.
    Rect r = rect.canvasRect();
    // Canvas units, lower-left origin -> screen pixels, top-left origin.
    view_->setRect(r.x * scale, sh - (r.y + r.h) * scale, r.w * scale, r.h * scale);
}

void WebViewObject::setLoadingIndicator(bool on) {
    if (view_) view_->setLoadingIndicator(on);
}

void WebViewObject::setBackKeyEnabled(bool on) {
    if (view_) view_->setBackKeyEnabled(on);
}

void WebViewObject::load(const std::string& url) {
    url_ = url;
    // Without a view the address is only stored for the card; onCreated does not load it
    // afterwards, so call this once the object is created.
    if (view_) view_->load(url);
    refreshCard();
}

void WebViewObject::show(float durationSeconds) {
    shown_ = true;
    if (view_) view_->show(durationSeconds);
    refreshCard();
}

void WebViewObject::setPageTitle(const std::string& title) {
    // The title goes to the card only; the view is never told of it.
    title_ = title;
    refreshCard();
}

void WebViewObject::dumpFields(nlohmann::json& out) const {
    out["url"] = url_;
    out["shown"] = shown_;
    // The state as of the last onUpdate; it stays false with a placeholder.
    out["failed"] = failed_;
}

// Builds the card's objects, binds the button, then fills in the texts. The object names are the
// keys by which the button and texts are found again: a name changed in one place only leaves that
// text unfilled or the button dead, without an error.
void WebViewObject::buildCard() {
    GameObject& card = world().instantiate(
        [](GameObject& root) {
            root.setName("WebViewCard");
            RectTransform::stretch(root);
            auto& bg = root.add<UIImage>();
            bg.color = Color::fromBytes(250, 250, 246);

            // A line of text across the card, its top edge `top` below the card's top.
            auto line = [&root](const char* name, float top, float height, int size,
                                Color color) -> UIText& {
                GameObject& o = root.addChild(name);
                auto& rt = o.add<RectTransform>();
                rt.anchorMin = {0, 1};
                rt.anchorMax = {1, 1};
                rt.pivot = {0.5f, 1};
                rt.anchoredPosition = {0, -top};
                rt.sizeDelta = {-60, height};
                auto& t = o.add<UIText>();
                t.fontSize = size;
                t.color = color;
                return t;
            };
            line("WebViewCardTitle", 60, 60, 34, Color::fromBytes(40, 40, 40)).bold = true;
            line("WebViewCardUrl", 140, 120, 22, Color::fromBytes(70, 90, 140));
            line("WebViewCardNote", 280, 80, 22, Color::fromBytes(90, 90, 90));

            GameObject& btn = root.addChild("OpenInBrowser");
            auto& brt = btn.add<RectTransform>();
            brt.anchorMin = {0.5f, 1};
            brt.anchorMax = {0.5f, 1};
            brt.pivot = {0.5f, 1};
            brt.anchoredPosition = {0, -400};
            brt.sizeDelta = {320, 80};
            auto& bimg = btn.add<UIImage>();
            bimg.color = Color::fromBytes(60, 120, 200);
            btn.add<UIButton>();
            GameObject& label = btn.addChild("OpenInBrowserLabel");
            RectTransform::stretch(label);
            auto& lt = label.add<UIText>();
            lt.fontSize = 26;
            lt.color = Color::white();
            lt.text = "ブラウザで開く / Open";
        },
        &gameObject());
    // Must be set before refreshCard, which does nothing without a card.
    card_ = &card;
    if (GameObject* btn = card.find("OpenInBrowser")) {
        if (auto* b = btn->get<UIButton>()) {
            // The handler holds a reference to the object, not `this`, so a click after the object
            // is gone does nothing. It reads the address at click time, so a later load needs no
            // new binding.
            ObjRef self(&gameObject());
            b->onClick = [self](const std::string&) {
                if (!self) return;
                auto* w = self->get<WebViewObject>();
                if (w && !w->url_.empty() && w->platform().urlOpener)
                    w->platform().urlOpener->open(w->url_);
            };
        }
    }
    refreshCard();
}

void WebViewObject::refreshCard() {
    if (!card_) return;
    // A placeholder's card appears as soon as show was called; a real view's card also needs a
    // failure, and hides again when the page recovers.
    card_->setActive(shown_ && (placeholder_ || failed_));
    if (GameObject* n = card_->find("WebViewCardNote"))
        if (auto* txt = n->get<UIText>())
            txt->text = placeholder_
                            ? "このページはブラウザで開きます\nThis page opens in your browser"
                            : "ページを開けませんでした\nThis page could not be opened";
    if (GameObject* t = card_->find("WebViewCardTitle"))
        if (auto* txt = t->get<UIText>()) txt->text = title_;
    // Only the displayed text goes through printableForLog; the button opens the address as it was
    // given.
    if (GameObject* a = card_->find("WebViewCardUrl"))
        if (auto* txt = a->get<UIText>()) txt->text = printableForLog(url_);
}

} // namespace eng
