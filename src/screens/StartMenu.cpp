/*
 * Acts on the start menu's buttons by name: it toggles the music, opens a screen from the button's
 * template, or opens a web address made from the build settings.
 */
#include "screens/StartMenu.h"
#include "engine/Platform.h"
#include "progress/StoreKeys.h"
#include "screens/StartMng.h"

namespace game {

std::string StartMenu::AppListUrl(const eng::BuildSettings& settings) {
    return settings.infoServerUrl + "/applist/bramble.php?Name=bramble_mini_duel";
}

std::string StartMenu::CharacterSiteUrl(const eng::BuildSettings& settings,
                                        eng::PlatformKind kind) {
    // Only the two phone platforms get the "/sp/" page with their own access_from value; others
    // get the site's root.
    switch (kind) {
    case eng::PlatformKind::IOS:
        return settings.characterSiteUrl + "/sp/?access_from=voapp_i10";
    case eng::PlatformKind::Android:
        return settings.characterSiteUrl + "/sp/?access_from=voapp_i03";
    default:
        return settings.characterSiteUrl + "/";
    }
}

void StartMenu::onTouchReleased() {
    const std::string& name = gameObject().name();
    auto& p = platform();
    if (name == "SoundBtn") {
        auto& store = *p.store;
        // 0 means music on, so a first touch stores 1 and the next stores 0. It must be stored
        // before SoundCtr(), which reads the setting back from the store.
        store.setInt(keys::setBgmFlag, store.getInt(keys::setBgmFlag) == 0 ? 1 : 0);
        if (startMng) startMng->SoundCtr();
    } else if (name == "StartBtn" || name == "HowtoBtn" || name == "SettingBtn") {
        if (InstGameObj) world().instantiate(InstGameObj);
    } else if (name == "VelmoBtn") {
        // The app list is not offered on iOS.
        if (!p.device.ios() && p.urlOpener) p.urlOpener->open(AppListUrl(p.settings));
    } else if (name == "BrambleBtn") {
        if (p.urlOpener) p.urlOpener->open(CharacterSiteUrl(p.settings, p.device.platform));
    }
}

} // namespace game
