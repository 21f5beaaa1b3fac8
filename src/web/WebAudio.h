#pragma once
#include "engine/Audio.h"

namespace eng {

class Resources;

// Sound through the page's Web Audio context. Browsers start audio only after a gesture,
// so the page creates the context on the first touch and fetches and decodes the clips
// then; a voice started before plays from that moment (a looping one) or is dropped (a
// short sound whose moment has passed). Until then it counts as playing.
class WebAudio : public IAudio {
  public:
    explicit WebAudio(Resources& resources) : resources_(resources) {}
    int play(const std::string& clip, float volume, bool loop) override;
    void stop(int voice) override;
    void setVolume(int voice, float volume) override;
    bool isPlaying(int voice) const override;

  private:
    Resources& resources_;
    int nextVoice_ = 1; // never reused, so an old voice id can never name a new sound
};

} // namespace eng
