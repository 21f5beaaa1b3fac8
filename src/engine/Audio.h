#pragma once
#include <string>

namespace eng {

// The sound backend behind AudioSource. Voices are small integers handed out by play().
class IAudio {
  public:
    virtual ~IAudio() = default;
    // Starts the clip (resource name) and returns a voice, or -1 if it cannot play.
    virtual int play(const std::string& clip, float volume, bool loop) = 0;
    virtual void stop(int voice) = 0;
    virtual void setVolume(int voice, float volume) = 0;
    virtual bool isPlaying(int voice) const = 0;
    // Called once a frame with the frame's time step (the silent backend keeps time with it).
    virtual void advance(double /*dt*/) {}
};

} // namespace eng
