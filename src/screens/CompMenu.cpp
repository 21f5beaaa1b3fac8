/*
 * Shares as a routine: hide the button, request the capture, wait, hand text and image to the
 * share sheet, show the button again. CompMng::click is both entry check and lock: false
 * meanwhile, it stops a second share and keeps a touch from closing the view.
 */
#include "screens/CompMenu.h"
#include "app/CmnMng.h"
#include "app/Screenshots.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include "screens/CompMng.h"

namespace game {

std::string CompMenu::ShareText(int stage) {
    return "ミニブランブルのリバーシ【ステージ" + std::to_string(stage + 1) +
           "】コンプリート！ #もりのブランブル #Bramble #BrambleMiniDuel";
}

void CompMenu::onTouchReleased() {
    if (CompMng::click) startRoutine(ShareCtr());
}

eng::Routine CompMenu::ShareCtr() {
    CompMng::click = false;
    // The button hides itself before the capture at the end of this frame.
    auto* sprite = gameObject().get<eng::SpriteRenderer>();
    if (sprite) sprite->setEnabled(false);
    std::string text = ShareText(CompMng::No);
    std::string image = Screenshots::completion(platform().device);
    // With an empty path the capture is skipped, yet the text is still shared.
    if (!image.empty()) world().captureScreen(image);
    co_await eng::WaitSeconds{0.5};
    auto& p = platform();
    if (p.shareSheet) p.shareSheet->share(text, p.settings.shortLink, image);
    CmnMng::ShowShareNotice(world());
    if (sprite) sprite->setEnabled(true);
    CompMng::click = true;
}

} // namespace game
