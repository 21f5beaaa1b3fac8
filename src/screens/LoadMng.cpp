#include "screens/LoadMng.h"
#include "app/CmnMng.h"
#include "app/StaticsRegistry.h"
#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "engine/BoxCollider2D.h"
#include "engine/PercentEncoding.h"
#include "engine/Platform.h"
#include "engine/UIImage.h"
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<LoadMng> LoadMng::mng;

namespace {
const StaticsRegistry::Entry statics{&LoadMng::resetStatics, &LoadMng::registerState};
} // namespace

void LoadMng::resetStatics() {
    mng = {};
}

void LoadMng::registerState(eng::World& world) {
    world.registerState("LoadMng.mng", [] { return nlohmann::json(static_cast<bool>(mng)); });
}

void LoadMng::onEnabled() {
    mng = this;
    if (VersionText) {
        VersionText->text = "Ver " + platform().device.appVersion;
        VersionText->setEnabled(true);
    }
}

bool LoadMng::Showing() {
    // mng has to be tested first, as the other two conditions read through it.
    return mng && mng->gameObject().activeInHierarchy() && !mng->started_;
}

void LoadMng::Init() {
    // A second hand-over (from an overlapping "Retry" chain) after start was pressed must not
    // bring the start button back onto the fading title: that would open a second menu.
    if (started_) return;
    if (LoadingTextObj) LoadingTextObj->setActive(false);
    if (StartButton) StartButton->setActive(true);
}

void LoadMng::MenuCtr(const std::string& type) {
    if (type == "start") {
        started_ = true;
        // MenuCtr() does not check started_ itself, so hiding the buttons is what keeps a second
        // press from creating StartScene twice.
        for (auto* button : {&StartButton, &PrivacyButton, &ContactButton})
            if (*button) (*button)->setActive(false);
        if (VersionText) VersionText->setEnabled(false);
        if (StartScene) world().instantiate(StartScene);
        eng::TweenParams fade;
        fade.from = 255;
        fade.to = 0;
        fade.delay = 0.5;
        fade.time = 2;
        fade.ease = "linear";
        fade.onUpdate = [this](float value) { ChangeColor(value); };
        fade.onComplete = [this] { DisableEnd(); };
        tween(std::move(fade));
    } else if (type == "privacy") {
        // Set before the view is switched on, so the choice is in place by then.
        VoWebViewMng::type = "privacy";
        if (Velmo::mng) {
            if (Velmo::mng->canvas) Velmo::mng->canvas->setEnabled(true);
            if (Velmo::mng->WebViewObj) Velmo::mng->WebViewObj->setActive(true);
        }
    } else if (type == "contact") {
        const auto& p = platform();
        if (p.urlOpener) p.urlOpener->open(MailUrl(p.settings.supportMail, p.device.appVersion));
    }
}

eng::Color LoadMng::FadeColor(eng::Color current, float trans) {
    // nearbyint rounds in the default mode: to nearest, halves to the even neighbour.
    auto byte = [](float channel) {
        // A channel of 0.5 gives 127.5 and becomes 128; the clamp keeps the result within 0 to
        // 255.
        return static_cast<int>(std::nearbyint(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
    };
    // Truncation toward zero, low 8 bits; values outside the int range (and NaN) count as 0.
    int alpha = 0;
    // The range is tested before the cast because converting a float that does not fit an int is
    // undefined; NaN fails both comparisons. 127.9 gives 127, while 256 wraps to 0 and -1 to 255.
    if (trans >= -2147483648.0f && trans < 2147483648.0f) alpha = static_cast<int>(trans) & 0xFF;
    return eng::Color::fromBytes(byte(current.r), byte(current.g), byte(current.b), alpha);
}

void LoadMng::ChangeColor(float trans) {
    if (auto* image = gameObject().get<eng::UIImage>())
        image->color = FadeColor(image->color, trans);
}

void LoadMng::DisableEnd() {
    if (CmnMng::mng)
        if (auto* blocker = CmnMng::mng->gameObject().get<eng::BoxCollider2D>())
            blocker->setEnabled(false);
    // Comes last, after the collider on CmnMng's object has been turned off.
    gameObject().setActive(false);
}

// The mail always says Android: the support desk sorts mails by this subject.
std::string LoadMng::MailSubject(const std::string& version) {
    return "ブランブルみにデュエル_Android_" + version;
}

std::string LoadMng::MailBody() {
    return "表示に不具合等がある場合は、スクリーンショットの提供をお願いいたします。\n\n";
}

std::string LoadMng::MailUrl(const std::string& address, const std::string& version) {
    return "mailto:" + address + "?subject=" + eng::percentEncode(MailSubject(version)) +
           "&body=" + eng::percentEncode(MailBody());
}

} // namespace game
