#pragma once
#include "engine/Audio.h"
#include <map>
#include <string>

namespace eng {

class Resources;

// The audio backend of headless runs and of machines without a sound device. It plays
// nothing but keeps time, so a sound "ends" after its clip's length in simulated time and
// the game's waits on sounds behave as they do with real audio.
class SilentAudio : public IAudio {
  public:
    // Clip lengths come from `resources`; without it every clip counts as one second.
    explicit SilentAudio(Resources* resources = nullptr) : resources_(resources) {}

    int play(const std::string& clip, float volume, bool loop) override;
    void stop(int voice) override;
    void setVolume(int voice, float volume) override;
    bool isPlaying(int voice) const override;
    void advance(double dt) override;

    // How many voices are playing now.
    std::size_t voiceCount() const { return voices_.size(); }

    // A clip whose length cannot be read plays for this long.
    static constexpr double kUnknownClipSeconds = 1.0;

  private:
    struct Voice {
        double length = kUnknownClipSeconds;
        double position = 0;
        float volume = 1;
        bool loop = false;
    };
    Resources* resources_;
    std::map<int, Voice> voices_;
    int nextVoice_ = 1; // never reused, so an old voice id can never name a new sound
};

} // namespace eng
