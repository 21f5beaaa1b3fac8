/*
 * Carries out the result screen's buttons: share, back to the top, the app list, or back to stage
 * select. Sharing runs as a routine on the screen's root, because it waits before it opens the
 * share sheet.
 */
#include "screens/ResultMenu.h"
#include "app/CmnMng.h"
#include "app/Screenshots.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "match/GmMng.h"
#include "progress/StoreKeys.h"
#include "screens/ResultMng.h"

namespace game {

void ResultMenu::onTouchReleased() {
    const std::string& name = gameObject().name();
    if (name == "ShareBtn" && InstGmObj) world().startRoutine(*InstGmObj, ShareCtr());
    if (name == "TopBtn") {
        // "TopBtn" removes stage select along with the match and this screen; "MenuBtn" keeps it
        // and shows it again, since ResultMng::onCreated() hid it.
        if (GmMng::SelectScene) world().destroy(GmMng::SelectScene.get());
        if (ResultMng::GameScene) world().destroy(ResultMng::GameScene.get());
        if (InstGmObj) world().destroy(InstGmObj.get());
    }
    if (name == "VelmoBtn" && !platform().device.ios())
        platform().urlOpener->open(platform().settings.infoServerUrl +
                                   "/applist/bramble.php?Name=bramble_mini_duel");
    if (name == "MenuBtn") {
        if (GmMng::SelectScene) GmMng::SelectScene->setActive(true);
        if (ResultMng::GameScene) world().destroy(ResultMng::GameScene.get());
        if (InstGmObj) world().destroy(InstGmObj.get());
    }
}

eng::Routine ResultMenu::ShareCtr() {
    auto& p = platform();
    // Built before the wait, so the text keeps the counts as they stood when the routine began.
    std::string text = ResultMng::ShareText(GmMng::stgNo, GmMng::score[0], GmMng::score[1],
                                            p.store->getInt(keys::recOpenCnt(GmMng::stgNo)));
    std::string image = Screenshots::result(p.device);
    co_await eng::WaitSeconds{0.5};
    if (p.shareSheet) p.shareSheet->share(text, p.settings.shortLink, image);
    // On the desktop the share only goes to a file; say so, as the completion view does.
    CmnMng::ShowShareNotice(world());
    // Reached without a share sheet too, so the flag is cleared either way.
    CmnMng::processFlag = false;
}

} // namespace game
