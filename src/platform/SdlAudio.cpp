#include "platform/SdlAudio.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <tuple>

namespace eng {

namespace {
// Voice ids are generation * kChannelSlots + channel, always positive.
constexpr int kChannelSlots = 64;
constexpr int kMaxGeneration = (0x7fffffff / kChannelSlots) - 1;

int mixVolume(float volume) {
    return static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}
} // namespace

SdlAudio::SdlAudio(Resources& resources, Log& log)
    : resources_(&resources), log_(&log), silent_(&resources) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_->line(std::string("No sound device, playing silently: ") + SDL_GetError());
        return;
    }
    Mix_Init(MIX_INIT_OGG);
    if (!openDevice()) {
        log_->line(std::string("No sound device, playing silently: ") + Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    open_ = true;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    closeDevice();
    for (auto& [name, c] : chunks_)
        if (c) Mix_FreeChunk(c);
    chunks_.clear();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::openDevice() {
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, 1024) != 0) return false;
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&frequency, &format, &channels);
    // Loaded sounds are in the device's format; a device that came back in another one
    // (rare: the system's sound server changed) gets them loaded anew.
    const std::tuple<int, int, int> deviceFormat{frequency, format, channels};
    if (deviceFormat != loadedFormat_) {
        for (auto& [name, c] : chunks_)
            if (c) Mix_FreeChunk(c);
        chunks_.clear();
        loadedFormat_ = deviceFormat;
    }
    int mixChannels = Mix_AllocateChannels(kChannels);
    channelVoice_.assign(static_cast<std::size_t>(std::min(mixChannels, kChannelSlots)), 0);
    deviceOpen_ = true;
    silentSince_ = std::chrono::steady_clock::now();
    return true;
}

void SdlAudio::closeDevice() {
    if (!deviceOpen_) return;
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    std::fill(channelVoice_.begin(), channelVoice_.end(), 0);
    deviceOpen_ = false;
}

Mix_Chunk* SdlAudio::chunk(const std::string& clip) {
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
    // A clip that failed once is remembered as null so the log says it once.
    Mix_Chunk*& slot = chunks_[clip];
    std::string path = resources_->clipPath(clip);
    if (path.empty()) return nullptr;
    slot = Mix_LoadWAV(path.c_str());
    if (!slot) log_->line("Cannot load sound " + clip + ": " + Mix_GetError());
    return slot;
}

int SdlAudio::play(const std::string& clip, float volume, bool loop) {
    if (!open_) return silent_.play(clip, volume, loop);
    if (!deviceOpen_ && !openDevice()) {
        log_->line(std::string("Cannot open the sound device again: ") + Mix_GetError());
        return -1;
    }
    Mix_Chunk* c = chunk(clip);
    if (!c) return -1;
    int ch = Mix_PlayChannel(-1, c, loop ? -1 : 0);
    if (ch < 0 || ch >= static_cast<int>(channelVoice_.size())) {
        if (ch >= 0) Mix_HaltChannel(ch);
        return -1; // every channel busy: the sound is dropped, as a real mixer would
    }
    Mix_Volume(ch, mixVolume(volume));
    generation_ = generation_ >= kMaxGeneration ? 1 : generation_ + 1;
    int voice = generation_ * kChannelSlots + ch;
    channelVoice_[static_cast<std::size_t>(ch)] = voice;
    return voice;
}

int SdlAudio::channelOf(int voice) const {
    if (voice <= 0) return -1;
    int ch = voice % kChannelSlots;
    if (ch >= static_cast<int>(channelVoice_.size())) return -1;
    if (channelVoice_[static_cast<std::size_t>(ch)] != voice) return -1;
    return ch;
}

void SdlAudio::stop(int voice) {
    if (!open_) return silent_.stop(voice);
    int ch = channelOf(voice);
    if (ch < 0) return;
    Mix_HaltChannel(ch);
    channelVoice_[static_cast<std::size_t>(ch)] = 0;
}

void SdlAudio::setVolume(int voice, float volume) {
    if (!open_) return silent_.setVolume(voice, volume);
    int ch = channelOf(voice);
    if (ch >= 0) Mix_Volume(ch, mixVolume(volume));
}

bool SdlAudio::isPlaying(int voice) const {
    if (!open_) return silent_.isPlaying(voice);
    int ch = channelOf(voice);
    return ch >= 0 && Mix_Playing(ch) != 0;
}

void SdlAudio::advance(double dt) {
    if (!open_) return silent_.advance(dt);
    if (!deviceOpen_) return;
    // An open device wakes its mixer many times a second even when all it mixes is silence,
    // so after a while without a sound it is closed, and opened again by the next sound.
    // Real time, as frames come seldom while the game waits.
    auto now = std::chrono::steady_clock::now();
    if (Mix_Playing(-1) > 0)
        silentSince_ = now;
    else if (now - silentSince_ >= closeAfterSilence_)
        closeDevice();
}

} // namespace eng
