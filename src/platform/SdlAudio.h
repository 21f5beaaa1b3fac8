#pragma once
#include "platform/Audio.h"
#include "platform/SilentAudio.h"
#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct Mix_Chunk;

namespace eng {

class Log;
class Resources;

// Sound through SDL_mixer. Each play() takes a free mixer channel; the voice id it returns
// carries the channel and a per-channel generation, so once the channel is reused for
// another sound the old voice reads as stopped instead of reporting the new one.
// Without a sound device it logs one line and keeps time like SilentAudio.
class SdlAudio : public IAudio {
  public:
    SdlAudio(Resources& resources, Log& log);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    int play(const std::string& clip, float volume, bool loop) override;
    void stop(int voice) override;
    void setVolume(int voice, float volume) override;
    bool isPlaying(int voice) const override;
    void advance(double dt) override;

    // False when no device could be opened and the backend only keeps time.
    bool open() const { return open_; }
    // Whether the device is open now: it closes after a while without a sound (3 s unless
    // set) and opens again with the next sound.
    bool deviceOpen() const { return deviceOpen_; }
    void setCloseAfterSilence(std::chrono::milliseconds wait) { closeAfterSilence_ = wait; }

    static constexpr int kChannels = 32;
    static constexpr int kFrequency = 44100;

  private:
    Mix_Chunk* chunk(const std::string& clip);
    bool openDevice();
    void closeDevice();
    // The channel a voice still owns, or -1 if the voice is over or its channel moved on.
    int channelOf(int voice) const;

    Resources* resources_;
    Log* log_;
    bool open_ = false;       // a device could be opened at start
    bool deviceOpen_ = false; // and is open now
    std::chrono::steady_clock::time_point silentSince_;
    std::chrono::milliseconds closeAfterSilence_{3000};
    std::tuple<int, int, int> loadedFormat_{}; // frequency, format, channels of the loaded sounds
    SilentAudio silent_;                       // stands in when there is no device
    std::map<std::string, Mix_Chunk*> chunks_;
    std::vector<int> channelVoice_; // voice id now on each channel, 0 if none
    int generation_ = 0;
};

} // namespace eng
