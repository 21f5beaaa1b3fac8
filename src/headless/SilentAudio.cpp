#include "headless/SilentAudio.h"
#include "engine/Resources.h"
#include <cmath>
#include <limits>

namespace eng {

int SilentAudio::play(const std::string& clip, float volume, bool loop) {
    double length = kUnknownClipSeconds;
    if (resources_) {
        // A clip with no file cannot play on a real device either.
        if (resources_->clipPath(clip).empty()) return -1;
        double seconds = resources_->clipSeconds(clip);
        if (seconds > 0) length = seconds;
    }
    if (nextVoice_ == std::numeric_limits<int>::max()) nextVoice_ = 1;
    int voice = nextVoice_++;
    voices_[voice] = Voice{length, 0, volume, loop};
    return voice;
}

void SilentAudio::stop(int voice) {
    voices_.erase(voice);
}

void SilentAudio::setVolume(int voice, float volume) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.volume = volume;
}

bool SilentAudio::isPlaying(int voice) const {
    return voices_.count(voice) != 0;
}

void SilentAudio::advance(double dt) {
    if (dt <= 0) return;
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        v.position += dt;
        if (v.loop) {
            // A looping voice wraps its position and plays until it is stopped.
            v.position = std::fmod(v.position, v.length);
            ++it;
        } else if (v.position >= v.length) {
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace eng
