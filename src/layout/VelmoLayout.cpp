// The maker's module: its UI layer over every screen, the touch blocker, the five notice
// panels and the page viewer.
#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "engine/BoxCollider2D.h"
#include "engine/Canvas.h"
#include "engine/FocusHint.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/Utf8.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "screens/UiMng.h"
#include <algorithm>

namespace layout {

namespace {

using eng::Color;
using eng::GameObject;
using eng::RectTransform;
using eng::UIText;
using eng::Vec2;

const Color kLabel = Color::fromBytes(255, 255, 255);

eng::Sprite sprite(GameObject& o, const char* name) {
    return o.world().platform().resources->sprite(name);
}

// A panel button: its object is named after the value it sends, its label is a text child.
GameObject& button(GameObject& parent, const std::string& value, const std::string& labelName,
                   const std::string& label, Vec2 pos, eng::CompRef<UIText>& labelRef,
                   game::Velmo& velmo, Vec2 size = {240, 76}) {
    auto& b = parent.addChild(value);
    placeUi(b, {0.5f, 0.5f}, pos, size);
    auto& img = b.add<eng::UIImage>();
    img.sprite = sprite(b, "panel_btn");
    img.color = Color::fromBytes(232, 120, 60);
    auto& ub = b.add<eng::UIButton>();
    ub.argument = value;
    eng::CompRef<game::Velmo> ref(&velmo);
    ub.onClick = [ref](const std::string& arg) {
        if (ref) ref->ButtonControl(arg);
    };
    auto& l = b.addChild(labelName);
    RectTransform::stretch(l);
    auto& t = l.add<UIText>();
    t.text = label;
    // Long labels ("Do Not Display For While") get a smaller size to stay on the button.
    std::size_t chars = eng::utf8CodePointCount(label).value_or(label.size());
    t.fontSize = chars > 18 ? 20 : 26;
    t.bold = true;
    t.color = kLabel;
    labelRef = &t;
    return b;
}

GameObject& panel(GameObject& frame, const std::string& name, Vec2 size = {560, 560}) {
    auto& p = frame.addChild(name);
    placeUi(p, {0.5f, 0.5f}, {0, 0}, size);
    auto& img = p.add<eng::UIImage>();
    img.sprite = sprite(p, "panel_frame");
    p.setActive(false);
    return p;
}

void buildPanels(GameObject& frame, game::Velmo& v) {
    {
        auto& p = panel(frame, "AlertNetwork");
        v.AlertNetwork = &p;
        v.NetworkIndex =
            &noticeText(p, "NetworkIndex", {0, 200}, {480, 60}, 34, "通信エラー", true);
        v.NetworkDiscript = &noticeText(
            p, "NetworkDiscript", {0, 30}, {480, 220}, 24,
            "サーバーに接続できませんでした。\n通信環境をご確認のうえ、\n再接続をお試しください。");
        button(p, "Retry", "NetworkLink", "再接続", {0, -180}, v.NetworkLink, v);
    }
    {
        auto& p = panel(frame, "AlertMaintenance");
        v.AlertMaintenance = &p;
        v.MaintenanceIndex =
            &noticeText(p, "MaintenanceIndex", {0, 200}, {480, 60}, 34, "メンテナンス中", true);
        v.MaintenanceDiscript = &noticeText(
            p, "MaintenanceDiscript", {0, 30}, {480, 220}, 24,
            "ただいまメンテナンスを行っています。\nメンテナンスの期間と詳細は\n公式Twitterで"
            "お知らせしています。");
        button(p, "Twitter", "MaintenanceLink", "公式Twitter", {0, -180}, v.MaintenanceLink, v);
    }
    {
        auto& p = panel(frame, "AlertUpdate");
        v.AlertUpdate = &p;
        v.UpdateIndex =
            &noticeText(p, "UpdateIndex", {0, 200}, {480, 60}, 34, "新しいバージョン", true);
        v.UpdateDiscript = &noticeText(
            p, "UpdateDiscript", {0, 30}, {480, 220}, 24,
            "ストアに最新バージョンが\n公開されています。\nストアからアップデートしてください。");
        button(p, "Store", "UpdateLink", "アップデート", {0, -180}, v.UpdateLink, v);
    }
    {
        auto& p = panel(frame, "AlertNews");
        v.AlertNews = &p;
        v.NewsIndex = &noticeText(p, "NewsIndex", {0, 200}, {480, 60}, 34, "お知らせ", true);
        // The description box grows with its text (top edge fixed under the title).
        auto& box = p.addChild("NewsDiscriptObj");
        auto& brt = placeUi(box, {0.5f, 0.5f}, {0, 150}, {480, 40});
        brt.pivot = {0.5f, 1};
        auto& dt = box.add<UIText>();
        dt.fontSize = 24;
        dt.color = kNoticeInk;
        dt.fitHeight = true;
        // Room down to the buttons; a longer notice is drawn smaller instead of running
        // under them.
        dt.maxHeight = 300;
        dt.minFontSize = 14;
        v.NewsDiscriptObj = &box;
        v.NewsDiscript = &dt;
        auto& check =
            button(p, "Check", "NewsCheck", "詳しく見る", {-130, -190}, v.NewsCheck, v, {230, 76});
        auto& close =
            button(p, "Close", "NewsClose", "閉じる", {130, -190}, v.NewsClose, v, {230, 76});
        close.add<eng::FocusHint>().cancel = true;
        check.setActive(false);
        close.setActive(false);
        v.NewsCheckObj = &check;
        v.NewsCloseObj = &close;
    }
    {
        auto& p = panel(frame, "AlertAtt", {600, 760});
        v.AlertAtt = &p;
        v.AttIndex =
            &noticeText(p, "AttIndex", {0, 320}, {540, 60}, 32, "トラッキングがオフです", true);
        v.AttDiscript =
            &noticeText(p, "AttDiscript", {0, 180}, {540, 200}, 21,
                        "トラッキングがオフのため、\n適切な広告を表示できません。\n設定でトラ"
                        "ッキングを許可すると、\n"
                        "あなたに合った広告が表示されます。");
        v.AttAppName =
            &noticeText(p, "AttAppName", {0, 60}, {540, 40}, 24, "ミニブランブルのリバーシ", true);
        v.AttCaution =
            &noticeText(p, "AttCaution", {0, 0}, {540, 60}, 20,
                        "※許可しない場合、関連性の低い広告が\n表示されることがあります。");
        button(p, "Allow", "AttAllow", "許可する", {0, -110}, v.AttAllow, v, {400, 76});
        button(p, "While", "AttExtend", "しばらく表示しない", {0, -200}, v.AttExtend, v, {400, 76});
        button(p, "NotAllow", "AttNotAllow", "今はしない", {0, -290}, v.AttNotAllow, v, {400, 76});
    }
}

void buildViewer(GameObject& canvasObj, game::Velmo& v) {
    auto& obj = canvasObj.addChild("WebViewObj");
    RectTransform::stretch(obj);
    auto& viewer = obj.add<game::VoWebViewMng>();
    v.WebViewObj = &obj;

    auto& content = obj.addChild("Content");
    auto& crt = RectTransform::stretch(content);
    auto& cimg = content.add<eng::UIImage>();
    cimg.sprite = sprite(content, "viewer_panel");
    viewer.Content = &crt;

    // The title bar. On a very tall screen it is lowered by 40 (the viewer's own layout step)
    // while the screen's top margin may be deeper: the bar grows downwards by the difference,
    // and its title and close control sit in its lowest 90, below the margin.
    const auto& device = canvasObj.world().platform().device;
    const int margin = device.screenWidth > 0 && device.screenHeight > 0
                           ? game::UiMng::Fit(device.screenWidth, device.screenHeight).margin
                           : 0;
    const float barHeight = 90.0f + static_cast<float>(std::max(0, margin - 40));
    auto& top = content.addChild("TopObj");
    auto& trt = top.add<RectTransform>();
    trt.anchorMin = {0, 1};
    trt.anchorMax = {1, 1};
    trt.pivot = {0.5f, 1};
    trt.anchoredPosition = {0, 0};
    trt.sizeDelta = {0, barHeight};
    top.add<eng::UIImage>().sprite = sprite(top, "viewer_titlebar");
    viewer.TopObj = &trt;
    // Lowered on a very tall screen, the bar leaves a strip of the panel above it: the bar's
    // top colour carries on up to the top edge.
    auto& above = top.addChild("TopFill");
    auto& art = above.add<RectTransform>();
    art.anchorMin = {0, 1};
    art.anchorMax = {1, 1};
    art.pivot = {0.5f, 0};
    art.anchoredPosition = {0, -1};
    art.sizeDelta = {0, 61};
    auto& aboveImg = above.add<eng::UIImage>();
    aboveImg.color = Color::fromBytes(144, 197, 94);
    aboveImg.raycastTarget = false;

    auto& titleObj = top.addChild("TitleText");
    auto& ttrt = titleObj.add<RectTransform>();
    ttrt.anchorMin = {0, 0};
    ttrt.anchorMax = {1, 0};
    ttrt.pivot = {0.5f, 0};
    ttrt.sizeDelta = {-180, 90};
    auto& tt = titleObj.add<UIText>();
    tt.fontSize = 30;
    tt.bold = true;
    tt.color = Color::white();
    viewer.TitleText = &tt;

    auto& close = top.addChild("CloseButton");
    auto& closeRt = close.add<RectTransform>();
    closeRt.anchorMin = closeRt.anchorMax = {1, 0};
    closeRt.pivot = {1, 0};
    closeRt.anchoredPosition = {-8, 7};
    closeRt.sizeDelta = {76, 76}; // a thumb's 44 CSS px on a 390 px wide phone
    close.add<eng::UIImage>().sprite = sprite(close, "btn_close");
    close.add<eng::FocusHint>().cancel = true;
    auto& cb = close.add<eng::UIButton>();
    eng::CompRef<game::VoWebViewMng> vref(&viewer);
    cb.onClick = [vref](const std::string&) {
        if (vref) vref->OnCloseButton();
    };

    // The web view is laid exactly over this rectangle (under the title bar, above the
    // bottom margin); Init fits it to the screen.
    auto& place = content.addChild("WebviewObjRect");
    auto& prt = RectTransform::stretch(place);
    prt.pivot = {0.5f, 1};
    prt.anchoredPosition = {0, -barHeight};
    prt.sizeDelta = {0, -barHeight - 102};
    viewer.WebviewObjRect = &prt;

    obj.setActive(false);
}

} // namespace

void VelmoObject(eng::GameObject& root) {
    root.setName("VelmoObject");
    // Just in front of the camera (z -10): the blocker takes every touch while the checks run.
    root.position = {0, 0, -9};
    auto& velmo = root.add<game::Velmo>();
    const auto& settings = root.world().platform().settings;
    velmo.Bundle = settings.bundle;
    velmo.Path = settings.path;
    velmo.RequirePlayCount = settings.requirePlayCount;
    auto& blocker = root.add<eng::BoxCollider2D>();
    blocker.size = {kArtWidth * 4, kArtHeight * 4}; // the whole screen on any aspect
    velmo.boxCollider = &blocker;

    auto& canvasObj = root.addChild("VelmoCanvas");
    auto& canvas = canvasObj.add<eng::Canvas>();
    canvas.sortOrder = 100;
    canvas.referenceResolution = kCanvasReference;
    RectTransform::stretch(canvasObj);
    canvas.setEnabled(false);
    velmo.canvas = &canvas;

    auto& bg = canvasObj.addChild("BackgroundObj");
    RectTransform::stretch(bg);
    auto& bgImg = bg.add<eng::UIImage>();
    bgImg.sprite = sprite(bg, "panel_bg");
    velmo.BackgroundObj = &bg;

    auto& frame = canvasObj.addChild("AlertObj");
    RectTransform::stretch(frame);
    frame.setActive(false);
    velmo.AlertObj = &frame;
    buildPanels(frame, velmo);

    buildViewer(canvasObj, velmo);
}

} // namespace layout
