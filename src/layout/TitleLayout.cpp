#include "layout/Layouts.h"
#include "platform/Canvas.h"
#include "platform/Platform.h"
#include "platform/RectTransform.h"
#include "platform/UIButton.h"
#include "platform/UIImage.h"
#include "platform/UIText.h"
#include "screens/LoadMng.h"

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
// (kept at the picture's proportions, centred) with its buttons and texts on top.
void TitleScene(eng::GameObject& root) {
    root.setName("TitleCanvas");
    root.add<eng::Canvas>().sortOrder = 10;
    eng::RectTransform::stretch(root);

    auto& title = root.addChild("TitleScene");
    auto& rt = title.add<eng::RectTransform>();
    rt.sizeDelta = {640, 1136};
    // On a screen shorter than the picture its bottom edge lies off screen: lift the buttons
    // and texts by that much so they stay in view.
    const auto& device = root.world().platform().device;
    float canvasHeight = device.screenWidth > 0 ? 640.0f * static_cast<float>(device.screenHeight) /
                                                      static_cast<float>(device.screenWidth)
                                                : 1136.0f;
    float lift = canvasHeight < 1136.0f ? (1136.0f - canvasHeight) * 0.5f : 0.0f;
    auto at = [lift](float x, float y) { return eng::Vec2{x, y + lift}; };
    auto& image = title.add<eng::UIImage>();
    image.sprite = root.world().platform().resources->sprite("title");
    // Touches beside the buttons fall through to the app-services blocker, which keeps
    // the start menu from answering while the title fades.
    image.raycastTarget = false;
    auto& mng = title.add<game::LoadMng>();
    mng.StartScene = StartScene;

    auto& loading = element(title, "LoadingText", at(0, 250), {300, 60});
    loading.add<eng::UIImage>().sprite = root.world().platform().resources->sprite("title_loading");
    loading.get<eng::UIImage>()->raycastTarget = false;
    mng.LoadingTextObj = &loading;

    auto& start = button(title, mng, "StartButton", "btn_start", "start", at(0, 250), {280, 90});
    start.setActive(false); // shown by the start hand-over
    mng.StartButton = &start;
    mng.PrivacyButton =
        &button(title, mng, "PrivacyButton", "btn_privacy", "privacy", at(-115, 150), {200, 60});
    mng.ContactButton =
        &button(title, mng, "ContactButton", "btn_contact", "contact", at(115, 150), {200, 60});

    auto& version = element(title, "VersionText", at(0, 96), {400, 32});
    auto& text = version.add<eng::UIText>();
    text.fontSize = 22;
    text.bold = true;
    text.color = eng::Color::white();
    text.setEnabled(false); // switched on with the platform's version when the title starts
    mng.VersionText = &text;
}

} // namespace layout
