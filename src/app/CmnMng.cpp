#include "app/CmnMng.h"
#include "app/Screenshots.h"
#include "app/StaticsRegistry.h"
#include "common/Velmo.h"
#include "engine/Canvas.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/Services.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include "progress/StoreKeys.h"
#include "screens/Functions.h"
#include "screens/LoadMng.h"
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<CmnMng> CmnMng::mng;
std::string CmnMng::UUID;
bool CmnMng::processFlag = false;
int CmnMng::InstCnt = 0;
int CmnMng::InstWaitCnt = 0;

namespace {
const StaticsRegistry::Entry statics{&CmnMng::resetStatics, &CmnMng::registerState};
} // namespace

void CmnMng::resetStatics() {
    mng = {};
    UUID.clear();
    processFlag = false;
    InstCnt = 0;
    InstWaitCnt = 0;
}

void CmnMng::registerState(eng::World& world) {
    world.registerState("CmnMng.UUID", [] { return nlohmann::json(UUID); });
    world.registerState("CmnMng.processFlag", [] { return nlohmann::json(processFlag); });
    world.registerState("CmnMng.InstCnt", [] { return nlohmann::json(InstCnt); });
    world.registerState("CmnMng.InstWaitCnt", [] { return nlohmann::json(InstWaitCnt); });
}

void CmnMng::dumpFields(nlohmann::json& out) const {
    out["UUID"] = UUID;
    out["InstCnt"] = InstCnt;
    out["InstWaitCnt"] = InstWaitCnt;
}

std::string CmnMng::platformWord(eng::PlatformKind kind) {
    switch (kind) {
    case eng::PlatformKind::Android:
        return "And";
    case eng::PlatformKind::IOS:
        return "iOS";
    default:
        return "PC";
    }
}

std::string CmnMng::appName(eng::PlatformKind kind, const std::string& version) {
    return "ブランブルみにデュエル_" + platformWord(kind) + "_" + version;
}

// Start sequence: the identifier first (flushed, so the statistics client finds it), then
// the start reports, then the music default.
void CmnMng::onCreated() {
    // Android reports its back key as Escape, and that key leaves the app from any screen.
    // Elsewhere Escape is a keyboard's and presses the screen's own back control.
    world().focus().escapePressesCancel = !platform().device.android();
    auto& store = *platform().store;
    if (store.hasKey(keys::setUUIDmock)) {
        UUID = store.getString(keys::setUUIDmock);
        Analytics();
    } else {
        makeUUIDmock();
    }
    if (!store.hasKey(keys::setBgmFlag)) store.setInt(keys::setBgmFlag, 0);
}

void CmnMng::onEnabled() {
    mng = this;
}

void CmnMng::makeUUIDmock() {
    Functions::makeUUID(platform().random);
    auto& store = *platform().store;
    store.setString(keys::setUUIDmock, UUID);
    if (!store.flush()) platform().log.line("Could not save the player identifier");
    Analytics();
}

void CmnMng::Analytics() {
    auto* stats = platform().statistics.get();
    if (!stats) return;
    const auto& device = platform().device;
    std::string name = appName(device.platform, device.appVersion);
    stats->setAppVersion(device.appVersion);
    stats->setAppName(name);
    stats->sessionStart();
    stats->screenView(name + " | StartUp");
    stats->sessionEnd();
}

void CmnMng::StartHandOver() {
    InstWaitCnt = 2;
    if (LoadMng::mng) LoadMng::mng->Init();
    // The privacy page can be opened from the title while the checks still run. Their clean
    // end switches the maker's layer off, which would strand an open page viewer without its
    // close button; the viewer switches the layer off itself when it closes.
    if (Velmo::mng && Velmo::mng->canvas && Velmo::mng->WebViewObj &&
        Velmo::mng->WebViewObj->activeSelf())
        Velmo::mng->canvas->setEnabled(true);
}

bool CmnMng::CadenceStep(int& count, int limit) {
    if (count == 0) {
        count = 1;
        return false;
    }
    if (count < limit)
        ++count;
    else
        count = 0;
    return true;
}

void CmnMng::ReviewCadenceStep() {
    if (CadenceStep(InstCnt, InstWaitCnt) && Velmo::mng) Velmo::mng->RequestReview();
}

// Android's back key leaves the app from any screen; other platforms have no such key.
void CmnMng::onUpdate() {
    if (platform().device.android() && world().keyWentDown(eng::Key::Escape)) world().requestQuit();
}

void CmnMng::onQuitting() {
    for (const auto& path : Screenshots::all(platform().device))
        platform().deleteFile(path);
}

std::string CmnMng::ShareWords(const eng::ShareOutcome& did, bool japanese) {
    if (!did.told) return {};
    std::string words;
    if (did.copied && did.saved)
        words =
            japanese ? "テキストをコピーして、画像を保存しました" : "Text copied and picture saved";
    else if (did.copied)
        words = japanese ? "テキストをコピーしました" : "Text copied";
    else if (did.saved)
        words = japanese ? "画像を保存しました" : "Picture saved";
    else
        return japanese ? "シェアできませんでした" : "Could not share";
    if (!did.savedAs.empty()) words += "\n" + did.savedAs;
    return words;
}

void CmnMng::ShowShareNotice(eng::World& world) {
    eng::Platform& p = world.platform();
    eng::IShareSheet* sheet = p.shareSheet.get();
    if (!sheet) return;
    const std::string words = ShareWords(sheet->lastOutcome(), p.device.japanese());
    if (words.empty()) return;
    // A reader hears it too.
    std::string spoken = words;
    for (char& c : spoken)
        if (c == '\n') c = ' ';
    p.announce(spoken);
    // The game's own plate, as its signs look: cream words on dark wood with a lighter rim,
    // under the top of the screen where no button lies.
    auto& layer = world.createObject("ShareNotice");
    auto& canvas = layer.add<eng::Canvas>();
    canvas.sortOrder = 100;
    eng::RectTransform::stretch(layer);
    const bool twoLines = words.find('\n') != std::string::npos;
    const eng::Vec2 plate{540, twoLines ? 120.0f : 84.0f};
    auto& rim = world.createObject("NoticePlate", &layer);
    auto& rrt = rim.add<eng::RectTransform>();
    rrt.anchorMin = rrt.anchorMax = {0.5f, 1};
    rrt.anchoredPosition = {0, -240};
    rrt.sizeDelta = {plate.x + 12, plate.y + 12};
    auto& rimImage = rim.add<eng::UIImage>();
    rimImage.color = eng::Color::fromBytes(201, 139, 82);
    rimImage.raycastTarget = false;
    auto& board = world.createObject("NoticeBoard", &rim);
    auto& brt = board.add<eng::RectTransform>();
    brt.sizeDelta = plate;
    auto& boardImage = board.add<eng::UIImage>();
    boardImage.color = eng::Color::fromBytes(107, 63, 29);
    boardImage.raycastTarget = false;
    auto& line = world.createObject("NoticeText", &board);
    auto& rt = line.add<eng::RectTransform>();
    rt.sizeDelta = {plate.x - 30, plate.y - 16};
    auto& text = line.add<eng::UIText>();
    text.text = words;
    text.fontSize = twoLines ? 24 : 30;
    text.bold = true;
    text.color = eng::Color::fromBytes(253, 243, 196);
    // Visible for a little over two seconds, then gone; the layer is removed with its tween.
    eng::ObjRef ref(&layer);
    world.tweenAlpha(layer, 0, 0.5, 2.0, [ref, &world] {
        if (ref) world.destroy(ref.get());
    });
}

} // namespace game
