#pragma once
#include "engine/Audio.h"
#include "headless/SilentAudio.h"
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct Mix_Chunk;
struct _Mix_Music;

namespace eng {

class Log;
class Resources;
struct MixerFunctions;

// Sound through SDL_mixer. Each play() takes a free mixer channel; the voice id it returns
// carries the channel and a per-channel generation, so once the channel is reused for
// another sound the old voice reads as stopped instead of reporting the new one.
//
// Nothing of it starts with the game: SDL_mixer (and the many libraries it brings) is loaded
// at run time by the first play(), which then starts SDL's audio and opens the device. A
// screen that plays nothing pays neither the memory nor a connection to the sound server.
// Until then stop/setVolume/isPlaying treat every voice as one that does not exist.
// Without the library or a sound device the first play logs one line and from then on the
// backend keeps time like SilentAudio.
class SdlAudio : public IAudio {
  public:
    // The library the system installs with SDL_mixer 2.
    static constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

    // `mixerLibrary` is the name dlopen() is given on the first sound.
    SdlAudio(Resources& resources, Log& log, std::string mixerLibrary = kMixerLibrary);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    int play(const std::string& clip, float volume, bool loop) override;
    void stop(int voice) override;
    void setVolume(int voice, float volume) override;
    bool isPlaying(int voice) const override;
    void advance(double dt) override;

    // Waiting: no sound yet, nothing loaded. Open: the mixer runs (its device may be closed
    // for now). Silent: the library or a device was missing at the first sound; time only.
    enum class State { Waiting, Open, Silent };
    State state() const { return state_; }
    bool open() const { return state_ == State::Open; }
    // Whether the device is open now: it closes after a while without a sound (3 s unless
    // set) and opens again with the next sound.
    bool deviceOpen() const { return deviceOpen_; }
    void setCloseAfterSilence(std::chrono::milliseconds wait) { closeAfterSilence_ = wait; }

    static constexpr int kChannels = 32;
    static constexpr int kFrequency = 44100;
    // A looping clip whose file is at least this big streams from the file (one at a time:
    // a second one takes over from the first) instead of being held whole in memory.
    static constexpr std::uintmax_t kStreamFromBytes = 512 * 1024;

  private:
    // Loads the library and opens the device; on any failure the state becomes Silent.
    void start();
    Mix_Chunk* chunk(const std::string& clip);
    bool openDevice();
    void closeDevice();
    void freeChunks();
    void freeMusic();
    bool streams(const std::string& path) const;
    // The voice of the music now streaming, 0 if it could not stream (load it whole), -1 if
    // it could not play.
    int playMusic(const std::string& clip, const std::string& path, float volume);
    // The channel a voice still owns, or -1 if the voice is over or its channel moved on.
    int channelOf(int voice) const;
    // A new voice id on a channel (or the music's slot), never one handed out just before.
    int nextVoice(int slot);
    bool isMusic(int voice) const { return voice > 0 && voice == musicVoice_; }

    Resources* resources_;
    Log* log_;
    std::string mixerLibrary_;
    std::unique_ptr<MixerFunctions> mix_; // resolved by the first sound
    State state_ = State::Waiting;
    bool deviceOpen_ = false; // the mixer's device is open now
    std::chrono::steady_clock::time_point silentSince_;
    std::chrono::milliseconds closeAfterSilence_{3000};
    std::tuple<int, int, int> loadedFormat_{}; // frequency, format, channels of the loaded sounds
    SilentAudio silent_;                       // stands in when there is no sound
    std::map<std::string, Mix_Chunk*> chunks_;
    std::vector<int> channelVoice_; // voice id now on each channel, 0 if none
    _Mix_Music* music_ = nullptr;   // the streamed clip, loaded while the device is open
    std::string musicClip_;
    int musicVoice_ = 0;                 // its voice while it plays, 0 if none
    std::set<std::string> unstreamable_; // clips that failed to stream
    int generation_ = 0;
};

} // namespace eng
