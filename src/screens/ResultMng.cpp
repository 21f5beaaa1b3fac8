/*
 * Fills in the result screen as it is created: it hides stage select, places and draws both
 * counts, picks the sign, merges the match into the stored progress and plays the result sound.
 * The counts come from GmMng's statics, which must be final by then. On destruction it starts the
 * main music again if the stored setting allows it. ShareText() stands apart from this and works
 * from its arguments alone.
 */
#include "screens/ResultMng.h"
#include "app/StaticsRegistry.h"
#include "engine/AudioSource.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "match/GmMng.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include "screens/Functions.h"
#include "screens/UiMng.h"
#include <nlohmann/json.hpp>

namespace game {

eng::ObjRef ResultMng::GameScene;

namespace {
const StaticsRegistry::Entry statics{&ResultMng::resetStatics, &ResultMng::registerState};
} // namespace

void ResultMng::resetStatics() {
    GameScene = {};
}

void ResultMng::registerState(eng::World& world) {
    world.registerState("ResultMng.GameScene", [] {
        return GameScene ? nlohmann::json(GameScene->name()) : nlohmann::json(nullptr);
    });
}

std::string ResultMng::ShareText(int stgNo, int player, int computer, int openCount) {
    std::string result = player > computer   ? "勝ったよ！"
                         : player < computer ? "負けちゃった…"
                                             : "引き分け。";
    // With 60 cells open the text says 4 are left. The subtraction is done in long long so that an
    // extreme count cannot overflow int.
    std::string complete = openCount == 64
                               ? std::string("ステージコンプリート")
                               : "コンプリートまであと" +
                                     std::to_string(64 - static_cast<long long>(openCount)) + "枚";
    // stgNo counts from 0, so stage 0 is written as 1.
    return "ミニブランブルのリバーシで遊んだよ！【ステージ" + std::to_string(stgNo + 1) + "】白" +
           std::to_string(player) + " 黒" + std::to_string(computer) + "で" + result + complete +
           "！ #もりのブランブル #Bramble #BrambleMiniDuel";
}

void ResultMng::onCreated() {
    if (GmMng::SelectScene) GmMng::SelectScene->setActive(false);
    for (std::size_t i = 0; i < 2; ++i)
        if (ScrObj[i]) ScrObjPosi[i] = ScrObj[i]->position;
    for (std::size_t i = 0; i < 2; ++i) {
        // Only a two-character count is shifted: 34 moves right by 0.21, 9 stays where the layout
        // put it.
        if (ScrObj[i] && std::to_string(GmMng::score[i]).size() == 2) {
            eng::Vec3 pos = ScrObjPosi[i];
            pos.x += 0.21f;
            ScrObj[i]->position = pos;
        }
    }
    Functions::DispNumber(GmMng::score[0], 2, ScrDigsP, UiMng::bigNums);
    Functions::DispNumber(GmMng::score[1], 2, ScrDigsE, UiMng::bigNums);
    if (Index) {
        std::size_t sign = GmMng::score[0] > GmMng::score[1]   ? 0
                           : GmMng::score[0] < GmMng::score[1] ? 1
                                                               : 2;
        Index->sprite = IndexText[sign];
    }
    auto& p = platform();
    // Merged during creation, so the opened-cell count that ResultMenu::ShareCtr() reads on a
    // later touch follows the merge.
    DataMng::ProgressMerge(*p.store, p.log, GmMng::stgNo, GmMng::score[0], GmMng::score[1],
                           GmMng::recOpenBox);
    if (p.store->getInt(keys::setBgmFlag) == 0)
        if (auto* se = gameObject().get<eng::AudioSource>()) se->play();
}

void ResultMng::onDestroyed() {
    eng::AudioSource* bgm = DataMng::mainBgm.get();
    if (!bgm) return;
    bgm->stop();
    if (platform().store->getInt(keys::setBgmFlag) == 0) {
        // StartMng::SoundCtr() mutes by setting the volume to 0, so the volume is raised before
        // playing. A nonzero flag leaves the music stopped.
        bgm->setVolume(1);
        bgm->play();
    }
}

} // namespace game
