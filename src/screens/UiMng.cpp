/*
 * Turns the device's pixel size into shared layout figures and places the start and how-to screens
 * from them. On creation the digit sprites and the metrics go into statics before Velmo's Init is
 * called. Fit does the arithmetic without touching any state, while fitScreen stores its results
 * and adjusts the camera and canvases. UIControl works from those stored figures, so fitScreen has
 * to run first; a change of shape repeats both in that order, the second only if UIControl has run
 * before.
 */
#include "screens/UiMng.h"
#include "app/StaticsRegistry.h"
#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "engine/Camera.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<UiMng> UiMng::mng;
std::vector<eng::Sprite> UiMng::bigNums;
std::vector<eng::Sprite> UiMng::smlNums;
int UiMng::targetWidth = kTargetWidth;
float UiMng::DispS = 0;
float UiMng::screenH = 0;
float UiMng::scrnWidth = 0;
float UiMng::scrnHeight = 0;
int UiMng::addTop = 0;
int UiMng::addBot = 0;
bool UiMng::safeArea = false;

namespace {
const StaticsRegistry::Entry statics{&UiMng::resetStatics, &UiMng::registerState};
} // namespace

void UiMng::resetStatics() {
    mng = {};
    bigNums.clear();
    smlNums.clear();
    targetWidth = kTargetWidth;
    DispS = screenH = scrnWidth = scrnHeight = 0;
    addTop = addBot = 0;
    safeArea = false;
}

void UiMng::registerState(eng::World& world) {
    world.registerState("UiMng.targetWidth", [] { return nlohmann::json(targetWidth); });
    world.registerState("UiMng.DispS", [] { return nlohmann::json(DispS); });
    world.registerState("UiMng.screenH", [] { return nlohmann::json(screenH); });
    world.registerState("UiMng.scrnWidth", [] { return nlohmann::json(scrnWidth); });
    world.registerState("UiMng.scrnHeight", [] { return nlohmann::json(scrnHeight); });
    world.registerState("UiMng.addTop", [] { return nlohmann::json(addTop); });
    world.registerState("UiMng.addBot", [] { return nlohmann::json(addBot); });
    world.registerState("UiMng.safeArea", [] { return nlohmann::json(safeArea); });
}

UiMng::Metrics UiMng::Fit(int W, int H, int target, float ppu) {
    Metrics m;
    const float w = static_cast<float>(W), h = static_cast<float>(H);
    // The logical height is worked out in single precision and rounded in double, halves to
    // the even neighbour (the default rounding mode of nearbyint).
    const float logical = static_cast<float>(target) / w * h;
    // At 1080 x 1920 with a target of 640 this rounds 1137.8 to 1138, which gives an orthographic
    // size of 5.69 at 100 pixels per unit.
    m.logicalHeight = std::nearbyint(static_cast<double>(logical));
    m.orthographicSize = static_cast<float>(m.logicalHeight) / ppu * 0.5f;
    // The shorter side counts as half the target width: 1080 x 2400 gives 1080 / 320 = 3.375,
    // hence a screenH of about 1422.2 and a scrnHeight of about 7.11. That is above 6.4, so the
    // margin is (1422.2 - 1280) / 2, truncated to 71.
    m.DispS = std::min(w, h) / (static_cast<float>(target) * 0.5f);
    m.screenH = h / m.DispS * 2.0f;
    m.scrnWidth = w / m.DispS / 100.0f;
    m.scrnHeight = h / m.DispS / 100.0f;
    m.tall = m.scrnHeight > 6.4f;
    m.margin = m.tall ? static_cast<int>((m.screenH - 1280.0f) * 0.5f) : 0;
    return m;
}

void UiMng::onCreated() {
    mng = this;
    auto& res = *platform().resources;
    // The first scene may come without digit lists; the digit pictures have fixed names.
    auto digits = [&res](std::vector<eng::Sprite>& list, const char* prefix) {
        // A list that already has entries is kept as it is; otherwise index d ends up holding
        // digit d.
        if (!list.empty()) return;
        for (int d = 0; d < 10; ++d)
            list.push_back(res.sprite(prefix + std::to_string(d)));
    };
    digits(BigNums, "big_");
    digits(SmlNums, "sml_");
    bigNums = BigNums;
    smlNums = SmlNums;
    fitScreen();
    if (VelmoObject)
        if (auto* v = VelmoObject->get<Velmo>()) v->Init();
}

void UiMng::onScreenChanged() {
    fitScreen();
    if (controlled_) UIControl();
}

void UiMng::fitScreen() {
    const auto& dev = platform().device;
    Metrics m = Fit(dev.screenWidth, dev.screenHeight, targetWidth, pixelsToUnits);
    if (eng::Camera* cam = world().view().mainCamera()) cam->orthographicSize = m.orthographicSize;
    DispS = m.DispS;
    screenH = m.screenH;
    scrnWidth = m.scrnWidth;
    scrnHeight = m.scrnHeight;
    for (auto& c : Cnvs)
        if (c) c->referenceResolution = {static_cast<float>(targetWidth), kCanvasHeight};
}

void UiMng::UIControl() {
    // Run again after a change of shape, so every figure is set from the shape as it is now.
    controlled_ = true;
    safeArea = scrnHeight > 6.4f;
    addTop = addBot = safeArea ? static_cast<int>((screenH - 1280.0f) * 0.5f) : 0;
    const auto& dev = platform().device;
    if (!StartScene.empty() && StartScene[0]) {
        // The starting y is saved on the first run only, since a later run would take an already
        // moved position as the base.
        if (!startBaseKept_) {
            startBaseKept_ = true;
            startBaseY_ = StartScene[0]->position.y;
        }
        StartScene[0]->position.y = startBaseY_;
        // On a 640 x 960 screen addBot is 0 and scrnHeight is 4.8, so y becomes 0 - 4.8 + 1 =
        // -3.8.
        if (dev.screenHeight < 1136 || dev.model.find("iPad") != std::string::npos)
            StartScene[0]->position.y = static_cast<float>(addBot) / 100.0f - scrnHeight + 1.0f;
    }
    if (!HowtoScene.empty() && HowtoScene[0]) {
        auto& p = HowtoScene[0]->position;
        p.x = -scrnWidth;
        // At 1080 x 2400 this is 7.11 - 0.71, about 6.4; without a margin it is scrnHeight itself.
        p.y = scrnHeight - static_cast<float>(addTop) / 100.0f;
    }
    if (Velmo::webviewMng) Velmo::webviewMng->Init();
}

} // namespace game
