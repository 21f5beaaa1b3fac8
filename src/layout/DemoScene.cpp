/*
 * Builds a small engine demo: four sprites, a pulsing stone that answers touches, and a canvas
 * with a title and a button. DemoSpinner keeps the stone's scale tween going by starting the next
 * one from its completion callback. Each released touch raises a counter and starts a routine that
 * tints the stone, waits, and then writes the count into the title.
 */
#include "layout/Layouts.h"
#include "platform/BoxCollider2D.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/Platform.h"
#include "platform/RectTransform.h"
#include "platform/SpriteRenderer.h"
#include "platform/UIButton.h"
#include "platform/UIImage.h"
#include "platform/UIText.h"

namespace layout {

namespace {

// Spins its object's scale up and down with a tween, and counts touches in a routine.
class DemoSpinner : public eng::Component {
public:
    int touches = 0;
    eng::CompRef<eng::UIText> label;
    const char* typeName() const override { return "DemoSpinner"; }
    void dumpFields(nlohmann::json& out) const override { out["touches"] = touches; }

protected:
    void created() override { pulse(); }
    void touchReleased() override {
        ++touches;
        world().startRoutine(gameObject(), blink());
    }

private:
    // Picks each axis's target from its current scale: from 1 it goes to 1.2, and at 1.2 the next
    // call sends it back to 1.
    void pulse() {
        auto& go = gameObject();
        world().tweenScale(go, {go.scale.x > 1.0f ? 1.0f : 1.2f, go.scale.y > 1.0f ? 1.0f : 1.2f, 1}, 0.6, 0,
                           [this] { pulse(); });
    }
    // The count is read after the 0.3 second wait, so two touches within that time both end up
    // showing the later total.
    eng::Routine blink() {
        auto* sr = gameObject().get<eng::SpriteRenderer>();
        sr->color = {1, 0.6f, 0.6f, 1};
        co_await eng::WaitSeconds{0.3};
        sr->color = eng::Color::white();
        if (label) label->text = "タッチ: " + std::to_string(touches);
    }
};

} // namespace

void DemoScene(eng::GameObject& root) {
    root.setName("Demo");
    auto& cam = root.addChild("Main Camera");
    cam.add<eng::Camera>().background = eng::Color::fromBytes(40, 80, 50);
    cam.position.z = -10;

    auto& res = *root.world().platform().resources;
    for (int i = 0; i < 4; ++i) {
        auto& s = root.addChild("Sprite" + std::to_string(i));
        auto& sr = s.add<eng::SpriteRenderer>();
        sr.sprite = res.sprite(std::to_string(i));
        sr.size = {2.4f, 2.4f};
        // Places a two by two grid: 0 and 1 at the top, 2 and 3 below, even numbers on the left.
        s.position = {i % 2 == 0 ? -1.4f : 1.4f, i < 2 ? 1.6f : -1.2f, 0};
    }
    auto& stone = root.addChild("Stone");
    auto& ssr = stone.add<eng::SpriteRenderer>();
    ssr.sprite = res.sprite("stone_white");
    ssr.size = {1.2f, 1.2f};
    ssr.order = 5;
    // At z -1 the stone is nearer the camera at -10 than the four sprites at 0.
    stone.position = {0, 0.2f, -1};
    stone.add<eng::BoxCollider2D>();
    auto& spinner = stone.add<DemoSpinner>();

    auto& canvasObj = root.addChild("Canvas");
    canvasObj.add<eng::Canvas>();
    eng::RectTransform::stretch(canvasObj);
    auto& title = canvasObj.addChild("Title");
    auto& trt = title.add<eng::RectTransform>();
    trt.anchorMin = trt.anchorMax = {0.5f, 1};
    trt.anchoredPosition = {0, -80};
    trt.sizeDelta = {600, 80};
    auto& tt = title.add<eng::UIText>();
    tt.text = "ミニブランブルのリバーシ (engine demo)";
    tt.fontSize = 34;
    tt.color = eng::Color::white();
    // Set only now because the stone is built before the title; after the first touch the count
    // replaces the title text.
    spinner.label = &tt;

    auto& btn = canvasObj.addChild("DemoButton");
    auto& brt = btn.add<eng::RectTransform>();
    brt.anchorMin = brt.anchorMax = {0.5f, 0};
    brt.anchoredPosition = {0, 120};
    brt.sizeDelta = {280, 90};
    btn.add<eng::UIImage>().color = eng::Color::fromBytes(240, 200, 90);
    auto& b = btn.add<eng::UIButton>();
    b.argument = "demo";
    auto& world = root.world();
    b.onClick = [&world](const std::string& arg) { world.platform().log.line("Button: " + arg); };
    auto& label = btn.addChild("Label");
    eng::RectTransform::stretch(label);
    auto& lt = label.add<eng::UIText>();
    lt.text = "ボタン";
    lt.fontSize = 36;
}

} // namespace layout
