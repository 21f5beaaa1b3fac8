#include "app/CmnMng.h"
#include "app/Screenshots.h"
#include "app/StaticsRegistry.h"
#include "common/Velmo.h"
#include "engine/Canvas.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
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

void CmnMng::ShowShareNotice(eng::World& world) {
    eng::IShareSheet* sheet = world.platform().shareSheet.get();
    if (!sheet || sheet->lastNotice().empty()) return;
    auto& layer = world.createObject("ShareNotice");
    auto& canvas = layer.add<eng::Canvas>();
    canvas.sortOrder = 100;
    eng::RectTransform::stretch(layer);
    auto& line = world.createObject("NoticeText", &layer);
    auto& rt = line.add<eng::RectTransform>();
    rt.anchorMin = rt.anchorMax = {0.5f, 0};
    rt.anchoredPosition = {0, 160};
    rt.sizeDelta = {600, 60};
    auto& text = line.add<eng::UIText>();
    text.text = sheet->lastNotice();
    text.fontSize = 26;
    text.color = eng::Color::white();
    // Visible for two seconds, then gone; the layer is removed with its tween.
    eng::ObjRef ref(&layer);
    world.tweenAlpha(layer, 0, 0.5, 2.0, [ref, &world] {
        if (ref) world.destroy(ref.get());
    });
}

} // namespace game
