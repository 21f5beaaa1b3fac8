/*
 * Drives at most one backend voice per component: play() stores the voice's id, the other calls
 * act on that id, and a negative id means there is none. Each call copes with a platform that has
 * no audio.
 */
#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include <nlohmann/json.hpp>

namespace eng {

AudioSource::~AudioSource() = default;

void AudioSource::onCreated() {
    if (playOnCreate) play();
}

void AudioSource::onDestroyed() {
    stop();
}

void AudioSource::play() {
    IAudio* audio = platform().audio.get();
    if (!audio) return;
    // The old voice is stopped first because overwriting its id would leave a looping sound that
    // stop() can no longer reach.
    if (voice_ >= 0) audio->stop(voice_);
    voice_ = audio->play(clip, volume_, loop);
}

void AudioSource::stop() {
    IAudio* audio = platform().audio.get();
    if (audio && voice_ >= 0) audio->stop(voice_);
    voice_ = -1;
}

bool AudioSource::isPlaying() const {
    IAudio* audio = platform().audio.get();
    return audio && voice_ >= 0 && audio->isPlaying(voice_);
}

void AudioSource::setVolume(float v) {
    // Clamps to 0..1, so 1.7 is stored as 1. The value is kept even with no voice, for the next
    // play().
    volume_ = v < 0 ? 0 : (v > 1 ? 1 : v);
    IAudio* audio = platform().audio.get();
    if (audio && voice_ >= 0) audio->setVolume(voice_, volume_);
}

void AudioSource::dumpFields(nlohmann::json& out) const {
    out["clip"] = clip;
    out["volume"] = volume_;
    out["playing"] = isPlaying();
    out["loop"] = loop;
}

} // namespace eng
