// The web view's object over a view that says its page failed: the game's own "could not
// open" card shows under it, goes when the page comes after all, and never shows over a
// page that loads. The placeholder view (no real browser) always shows its page card.
#include "TestWorld.h"
#include "platform/GameObject.h"
#include "platform/UIText.h"
#include "platform/WebView.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// A view whose page fails when the test says so.
struct ViewState {
    bool failed = false;
    int created = 0;
};

class FailingView : public eng::IWebView {
  public:
    explicit FailingView(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}
    void setRect(float, float, float, float) override {}
    void setLoadingIndicator(bool) override {}
    void setBackKeyEnabled(bool) override {}
    void load(const std::string&) override {}
    void show(float) override {}
    bool failed() override { return state_->failed; }

  private:
    std::shared_ptr<ViewState> state_;
};

class FailingViews : public eng::IWebViewFactory {
  public:
    explicit FailingViews(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}
    std::unique_ptr<eng::IWebView> create() override {
        ++state_->created;
        return std::make_unique<FailingView>(state_);
    }

  private:
    std::shared_ptr<ViewState> state_;
};

struct Card {
    bool shown = false;
    std::string note;
};

Card cardOf(eng::World& world) {
    Card c;
    eng::GameObject* card = world.find("WebViewCard");
    c.shown = card && card->activeInHierarchy();
    if (eng::GameObject* n = world.find("WebViewCardNote"))
        if (auto* t = n->get<eng::UIText>()) c.note = t->text;
    return c;
}

eng::WebViewObject& openPage(testing_world::TestWorld& tw) {
    eng::GameObject& obj = tw.world->instantiate([](eng::GameObject& root) {
        root.setName("WebView");
        root.add<eng::WebViewObject>();
    });
    auto& view = *obj.get<eng::WebViewObject>();
    view.load("https://www.example.invalid/appli/privacy/en/");
    view.show(0.4f);
    tw.advance(0.1);
    return view;
}

TEST(WebViewCard, AFailedPageShowsTheCouldNotOpenCardUntilItComesAfterAll) {
    testing_world::TestWorld tw;
    auto state = std::make_shared<ViewState>();
    tw.platform.webViews = std::make_unique<FailingViews>(state);
    eng::WebViewObject& view = openPage(tw);
    ASSERT_EQ(state->created, 1);
    EXPECT_FALSE(cardOf(*tw.world).shown) << "a card over a page that loads";
    EXPECT_FALSE(view.failed());

    state->failed = true;
    tw.advance(0.1);
    Card failed = cardOf(*tw.world);
    EXPECT_TRUE(failed.shown);
    EXPECT_NE(failed.note.find("could not be opened"), std::string::npos) << failed.note;
    EXPECT_TRUE(view.failed());

    state->failed = false; // the page came late
    tw.advance(0.1);
    EXPECT_FALSE(cardOf(*tw.world).shown) << "the card stays over a page that came";
    EXPECT_FALSE(view.failed());
}

TEST(WebViewCard, APlaceholderViewShowsItsPageCardOnceShown) {
    testing_world::TestWorld tw; // no web view factory: the placeholder
    openPage(tw);
    Card card = cardOf(*tw.world);
    EXPECT_TRUE(card.shown);
    EXPECT_NE(card.note.find("opens in your browser"), std::string::npos) << card.note;
}

} // namespace
