#include "engine/Canvas.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "screens/LoadMng.h"
#include "screens/UiMng.h"
#include <algorithm>
#include <functional>
#include <utility>

namespace layout {

namespace {

// A child of the title placed from the bottom centre of the title picture.
eng::GameObject& element(eng::GameObject& parent, const char* name, eng::Vec2 at, eng::Vec2 size) {
    auto& obj = parent.addChild(name);
    auto& rt = obj.add<eng::RectTransform>();
    rt.anchorMin = rt.anchorMax = {0.5f, 0};
    rt.anchoredPosition = at;
    rt.sizeDelta = size;
    return obj;
}

eng::GameObject& button(eng::GameObject& parent, game::LoadMng& title, const char* name,
                        const char* picture, const char* argument, eng::Vec2 at, eng::Vec2 size) {
    auto& obj = element(parent, name, at, size);
    obj.add<eng::UIImage>().sprite = parent.world().platform().resources->sprite(picture);
    auto& b = obj.add<eng::UIButton>();
    b.argument = argument;
    eng::CompRef<game::LoadMng> ref(&title);
    b.onClick = [ref](const std::string& arg) {
        if (ref) ref->MenuCtr(arg);
    };
    return obj;
}

} // namespace

// The title layer: a canvas holding the title object, which is the title picture itself
// (at the picture's proportions, the full width of the screen) with its buttons and texts on
// top.
void TitleScene(eng::GameObject& root) {
    root.setName("TitleCanvas");
    root.add<eng::Canvas>().sortOrder = 10;
    eng::RectTransform::stretch(root);

    auto& title = root.addChild("TitleScene");
    auto& rt = title.add<eng::RectTransform>();
    rt.sizeDelta = kArtPixels;
    auto& image = title.add<eng::UIImage>();
    image.sprite = root.world().platform().resources->sprite("title");
    // Touches beside the buttons fall through to the app-services blocker, which keeps
    // the start menu from answering while the title fades.
    image.raycastTarget = false;
    // The sky above the picture on a screen taller than it, in the colour of its top row; it
    // fades with the picture.
    auto& sky = title.addChild("TitleSky");
    auto& srt = sky.add<eng::RectTransform>();
    srt.anchorMin = {0, 1};
    srt.anchorMax = {1, 1};
    srt.pivot = {0.5f, 0};
    srt.anchoredPosition = {0, -2};
    auto& fill = sky.add<eng::UIImage>();
    fill.color = eng::Color::fromBytes(143, 208, 239);
    fill.raycastTarget = false;
    sky.add<FollowAlpha>().source = &image;

    auto& mng = title.add<game::LoadMng>();
    mng.StartScene = StartScene;

    auto& loading = element(title, "LoadingText", {}, {300, 60});
    loading.add<eng::UIImage>().sprite = root.world().platform().resources->sprite("title_loading");
    loading.get<eng::UIImage>()->raycastTarget = false;
    mng.LoadingTextObj = &loading;

    auto& start = button(title, mng, "StartButton", "btn_start", "start", {}, {280, 90});
    start.setActive(false); // shown by the start hand-over
    mng.StartButton = &start;
    // 76 canvas units (logical px) high: a thumb's 44 CSS px on a 390 px wide phone.
    mng.PrivacyButton =
        &button(title, mng, "PrivacyButton", "btn_privacy", "privacy", {}, {230, 76});
    mng.ContactButton =
        &button(title, mng, "ContactButton", "btn_contact", "contact", {}, {230, 76});

    auto& version = element(title, "VersionText", {}, {400, 32});
    auto& text = version.add<eng::UIText>();
    // Dark bark ink: it lies on the light grass at the picture's foot.
    text.fontSize = 24;
    text.bold = true;
    text.color = kNoticeInk;
    text.setEnabled(false); // switched on with the platform's version when the title starts
    mng.VersionText = &text;

    // Placed from the screen's shape, at start and whenever the screen takes another one.
    eng::placeBy(title, [](eng::GameObject& t) {
        const auto& device = t.world().platform().device;
        const float canvasHeight = device.screenWidth > 0
                                       ? kArtPixels.x * static_cast<float>(device.screenHeight) /
                                             static_cast<float>(device.screenWidth)
                                       : kArtPixels.y;
        // The title comes before screen fitting has run, so it works out the tall-screen
        // margin with screen fitting's own arithmetic.
        const int margin = device.screenWidth > 0 && device.screenHeight > 0
                               ? game::UiMng::Fit(device.screenWidth, device.screenHeight).margin
                               : 0;
        // Heights above the bottom of the visible picture: the art's places of the start
        // button, the two small buttons and the version line, and the lowest they may go on a
        // screen that cuts the picture's foot off.
        struct Place {
            float art, lowest;
        };
        constexpr Place kStart{250, 185}, kSmall{148, 92}, kVersion{88, 32};
        auto* trt = t.get<eng::RectTransform>();
        const eng::RectTransform centred;
        std::function<eng::Vec2(float, Place)> at;
        const bool tall = canvasHeight > kArtPixels.y;
        if (tall) {
            // Taller than the picture: it rests on the bottom edge, and its sky goes on up to
            // the top edge. Everything lifts clear of the bottom margin.
            trt->anchorMin = trt->anchorMax = {0.5f, 0};
            trt->pivot = {0.5f, 0};
            const float lift = std::max(0.0f, static_cast<float>(margin) - 72.0f);
            at = [lift](float x, Place p) { return eng::Vec2{x, p.art + lift}; };
        } else {
            // Shorter: the picture is centred and loses as much at its foot as at its head;
            // the buttons come down towards the bottom edge as far as they may, so they cover
            // little of the mascot.
            trt->anchorMin = centred.anchorMin;
            trt->anchorMax = centred.anchorMax;
            trt->pivot = centred.pivot;
            const float cut = (kArtPixels.y - canvasHeight) * 0.5f;
            at = [cut](float x, Place p) {
                return eng::Vec2{x, cut + std::max(p.lowest, p.art - cut)};
            };
        }
        if (eng::GameObject* above = childNamed(t, "TitleSky")) {
            above->setActive(tall);
            above->get<eng::RectTransform>()->sizeDelta = {0, canvasHeight - kArtPixels.y + 4};
        }
        const std::pair<const char*, eng::Vec2> places[] = {
            {"LoadingText", at(0, kStart)},      {"StartButton", at(0, kStart)},
            {"PrivacyButton", at(-125, kSmall)}, {"ContactButton", at(125, kSmall)},
            {"VersionText", at(0, kVersion)},
        };
        for (const auto& [name, p] : places)
            if (eng::GameObject* o = childNamed(t, name))
                o->get<eng::RectTransform>()->anchoredPosition = p;
    });
}

} // namespace layout
