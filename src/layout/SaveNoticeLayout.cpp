// The notice that progress cannot be saved: its own layer over every screen (the maker's
// notices included), drawn like the maker's notice panels.
#include "engine/Canvas.h"
#include "engine/FocusHint.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "progress/SaveNotice.h"

namespace layout {

namespace {

using eng::Color;
using eng::GameObject;
using eng::RectTransform;
using eng::UIText;
using eng::Vec2;

} // namespace

// Attaches the notice component to the root first, then builds canvas, alert and panel beneath it,
// handing the component the parts it has fields for as they are made.
void SaveNoticeObject(eng::GameObject& root) {
    root.setName("SaveNotice");
    auto& notice = root.add<game::SaveNotice>();
    auto& resources = *root.world().platform().resources;

    auto& canvasObj = root.addChild("SaveNoticeCanvas");
    auto& canvas = canvasObj.add<eng::Canvas>();
    canvas.sortOrder = 120; // over the maker's layer (100) and its page viewer
    canvas.referenceResolution = kCanvasReference;
    RectTransform::stretch(canvasObj);
    notice.canvas = &canvas;

    auto& alert = canvasObj.addChild("SaveAlert");
    RectTransform::stretch(alert);
    // Backdrop and panel both hang under this one object, so switching it off or on takes the
    // whole notice along.
    notice.SaveAlert = &alert;
    // The maker's dimmed backdrop: it also keeps touches off the screen beneath.
    auto& bg = alert.addChild("SaveBackground");
    RectTransform::stretch(bg);
    bg.add<eng::UIImage>().sprite = resources.sprite("panel_bg");

    auto& panel = alert.addChild("SavePanel");
    // Offsets inside the panel run from its centre with y upwards. Half its height is 220; the
    // title spans 110 to 170, the message -80 to 100 and the button -180 to -110, so none of them
    // overlap.
    placeUi(panel, {0.5f, 0.5f}, {0, 0}, {560, 440});
    panel.add<eng::UIImage>().sprite = resources.sprite("panel_frame");
    notice.SaveIndex =
        &noticeText(panel, "SaveIndex", {0, 140}, {480, 60}, 34, "保存できません", true);
    notice.SaveDiscript = &noticeText(panel, "SaveDiscript", {0, 10}, {500, 180}, 24,
                                      "進行状況をまだ保存できていません。\n保存先の空きが"
                                      "足りない可能性があります。\n保存できるようになりしだい、\n"
                                      "自動で保存します。",
                                      false);

    auto& button = panel.addChild("SaveClose");
    placeUi(button, {0.5f, 0.5f}, {0, -145}, {240, 70});
    auto& img = button.add<eng::UIImage>();
    img.sprite = resources.sprite("panel_btn");
    img.color = Color::fromBytes(232, 120, 60);
    auto& ub = button.add<eng::UIButton>();
    ub.argument = "Close";
    // The lambda keeps its own copy of this reference, because a click comes after this function
    // has returned; if the component is gone by then, the click does nothing.
    eng::CompRef<game::SaveNotice> ref(&notice);
    ub.onClick = [ref](const std::string& arg) {
        if (ref) ref->ButtonControl(arg);
    };
    // Escape works this button too, so the keyboard closes the notice by the same path as a touch.
    button.add<eng::FocusHint>().cancel = true;
    auto& label = button.addChild("SaveLink");
    // The label fills the button, so it takes its size from the 240 x 70 set above.
    RectTransform::stretch(label);
    auto& lt = label.add<UIText>();
    lt.text = "閉じる";
    lt.fontSize = 26;
    lt.bold = true;
    lt.color = Color::fromBytes(255, 255, 255);
    notice.SaveLink = &lt;
}

} // namespace layout
