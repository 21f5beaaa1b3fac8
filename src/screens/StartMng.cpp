#include "screens/StartMng.h"
#include "engine/Platform.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"

namespace game {

void StartMng::SoundCtr() {
    bool musicOn = platform().store->getInt(keys::setBgmFlag) == 0;
    if (auto* bgm = DataMng::mainBgm.get()) {
        // Off mutes rather than stops, so switching back on continues the tune.
        bgm->setVolume(musicOn ? 1.0f : 0.0f);
        if (musicOn && !bgm->isPlaying()) bgm->play();
    }
    if (SoundBtn) SoundBtn->setEnabled(!musicOn);
}

} // namespace game
