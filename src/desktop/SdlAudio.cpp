#include "desktop/SdlAudio.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <tuple>
#include <type_traits>

namespace eng {

// The SDL_mixer functions the sound uses, found in the library by name when the first sound
// plays. Only functions the library has had since 2.0.4, so any SDL_mixer 2 will do.
struct MixerFunctions {
    decltype(&Mix_Init) init = nullptr;
    decltype(&Mix_Quit) quit = nullptr;
    decltype(&Mix_OpenAudio) openAudio = nullptr;
    decltype(&Mix_QuerySpec) querySpec = nullptr;
    decltype(&Mix_AllocateChannels) allocateChannels = nullptr;
    decltype(&Mix_CloseAudio) closeAudio = nullptr;
    decltype(&Mix_LoadWAV_RW) loadWavRw = nullptr;
    decltype(&Mix_FreeChunk) freeChunk = nullptr;
    decltype(&Mix_PlayChannelTimed) playChannelTimed = nullptr;
    decltype(&Mix_HaltChannel) haltChannel = nullptr;
    decltype(&Mix_Volume) volume = nullptr;
    decltype(&Mix_Playing) playing = nullptr;
    decltype(&Mix_LoadMUS) loadMus = nullptr;
    decltype(&Mix_FreeMusic) freeMusic = nullptr;
    decltype(&Mix_PlayMusic) playMusic = nullptr;
    decltype(&Mix_HaltMusic) haltMusic = nullptr;
    decltype(&Mix_VolumeMusic) volumeMusic = nullptr;
    decltype(&Mix_PlayingMusic) playingMusic = nullptr;
};

namespace {
// Voice ids are generation * kChannelSlots + channel, always positive.
constexpr int kChannelSlots = 64;
constexpr int kMaxGeneration = (0x7fffffff / kChannelSlots) - 1;
// The streamed music's voices use a slot no mixer channel has.
constexpr int kMusicSlot = kChannelSlots - 1;
static_assert(SdlAudio::kChannels < kMusicSlot);

int mixVolume(float volume) {
    return static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

// Loads the library and finds every function, or logs why not and gives null. The library
// stays loaded for the rest of the process: the libraries it brings (GLib's among them) do
// not all support being unloaded, and a sound can come back at any moment anyway.
std::unique_ptr<MixerFunctions> loadMixer(const std::string& library, Log& log) {
    dlerror();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        log.line("No sound library (" + library +
                 "), playing silently: " + (why ? why : "cannot load it"));
        return nullptr;
    }
    auto mix = std::make_unique<MixerFunctions>();
    std::string missing;
    auto find = [&](const char* name, auto& function) {
        void* symbol = dlsym(handle, name);
        if (!symbol)
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        else
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    find("Mix_Init", mix->init);
    find("Mix_Quit", mix->quit);
    find("Mix_OpenAudio", mix->openAudio);
    find("Mix_QuerySpec", mix->querySpec);
    find("Mix_AllocateChannels", mix->allocateChannels);
    find("Mix_CloseAudio", mix->closeAudio);
    find("Mix_LoadWAV_RW", mix->loadWavRw);
    find("Mix_FreeChunk", mix->freeChunk);
    find("Mix_PlayChannelTimed", mix->playChannelTimed);
    find("Mix_HaltChannel", mix->haltChannel);
    find("Mix_Volume", mix->volume);
    find("Mix_Playing", mix->playing);
    find("Mix_LoadMUS", mix->loadMus);
    find("Mix_FreeMusic", mix->freeMusic);
    find("Mix_PlayMusic", mix->playMusic);
    find("Mix_HaltMusic", mix->haltMusic);
    find("Mix_VolumeMusic", mix->volumeMusic);
    find("Mix_PlayingMusic", mix->playingMusic);
    if (!missing.empty()) {
        log.line("The sound library " + library + " lacks " + missing + ", playing silently");
        return nullptr;
    }
    return mix;
}
} // namespace

SdlAudio::SdlAudio(Resources& resources, Log& log, std::string mixerLibrary)
    : resources_(&resources), log_(&log), mixerLibrary_(std::move(mixerLibrary)),
      silent_(&resources) {}

SdlAudio::~SdlAudio() {
    if (state_ != State::Open) return;
    closeDevice();
    freeChunks();
    mix_->quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::start() {
    state_ = State::Silent;
    mix_ = loadMixer(mixerLibrary_, *log_);
    if (!mix_) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_->line(std::string("No sound device, playing silently: ") + SDL_GetError());
        return;
    }
    mix_->init(MIX_INIT_OGG);
    if (!openDevice()) {
        log_->line(std::string("No sound device, playing silently: ") + Mix_GetError());
        mix_->quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    state_ = State::Open;
}

void SdlAudio::freeChunks() {
    for (auto& [name, c] : chunks_)
        if (c) mix_->freeChunk(c);
    chunks_.clear();
}

bool SdlAudio::openDevice() {
    if (mix_->openAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, 1024) != 0) return false;
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    mix_->querySpec(&frequency, &format, &channels);
    // Loaded sounds are in the device's format; a device that came back in another one
    // (rare: the system's sound server changed) gets them loaded anew.
    const std::tuple<int, int, int> deviceFormat{frequency, format, channels};
    if (deviceFormat != loadedFormat_) {
        freeChunks();
        loadedFormat_ = deviceFormat;
    }
    int mixChannels = mix_->allocateChannels(kChannels);
    channelVoice_.assign(static_cast<std::size_t>(std::min(mixChannels, kChannelSlots)), 0);
    deviceOpen_ = true;
    silentSince_ = std::chrono::steady_clock::now();
    return true;
}

void SdlAudio::closeDevice() {
    if (!deviceOpen_) return;
    freeMusic();
    mix_->haltChannel(-1);
    mix_->closeAudio();
    std::fill(channelVoice_.begin(), channelVoice_.end(), 0);
    deviceOpen_ = false;
}

void SdlAudio::freeMusic() {
    if (!music_) return;
    mix_->haltMusic();
    mix_->freeMusic(music_);
    music_ = nullptr;
    musicClip_.clear();
    musicVoice_ = 0;
}

bool SdlAudio::streams(const std::string& path) const {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return !ec && size >= kStreamFromBytes;
}

int SdlAudio::playMusic(const std::string& clip, const std::string& path, float volume) {
    if (musicClip_ != clip) {
        freeMusic();
        music_ = mix_->loadMus(path.c_str());
        if (!music_) {
            log_->line("Cannot stream sound " + clip + ", loading it whole: " + Mix_GetError());
            return 0;
        }
        musicClip_ = clip;
    }
    // The volume first: the mixer may mix a buffer as soon as the music plays.
    mix_->volumeMusic(mixVolume(volume));
    if (mix_->playMusic(music_, -1) != 0) {
        log_->line("Cannot play sound " + clip + ": " + Mix_GetError());
        musicVoice_ = 0;
        return -1;
    }
    musicVoice_ = nextVoice(kMusicSlot);
    return musicVoice_;
}

Mix_Chunk* SdlAudio::chunk(const std::string& clip) {
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
    // A clip that failed once is remembered as null so the log says it once.
    Mix_Chunk*& slot = chunks_[clip];
    std::string path = resources_->clipPath(clip);
    if (path.empty()) return nullptr;
    slot = mix_->loadWavRw(SDL_RWFromFile(path.c_str(), "rb"), 1);
    if (!slot) log_->line("Cannot load sound " + clip + ": " + Mix_GetError());
    return slot;
}

int SdlAudio::play(const std::string& clip, float volume, bool loop) {
    if (state_ == State::Waiting) start();
    if (state_ == State::Silent) return silent_.play(clip, volume, loop);
    if (!deviceOpen_ && !openDevice()) {
        log_->line(std::string("Cannot open the sound device again: ") + Mix_GetError());
        return -1;
    }
    // A long looping clip (the music) streams from its file: loaded whole it would be
    // converted to the device's format, four times its file for a mono 22 kHz one.
    if (loop && unstreamable_.count(clip) == 0) {
        std::string path = resources_->clipPath(clip);
        if (!path.empty() && streams(path)) {
            int voice = playMusic(clip, path, volume);
            if (voice != 0) return voice;
            unstreamable_.insert(clip); // could not stream: whole from now on
        }
    }
    Mix_Chunk* c = chunk(clip);
    if (!c) return -1;
    int ch = mix_->playChannelTimed(-1, c, loop ? -1 : 0, -1);
    if (ch < 0 || ch >= static_cast<int>(channelVoice_.size())) {
        if (ch >= 0) mix_->haltChannel(ch);
        return -1; // every channel busy: the sound is dropped, as a real mixer would
    }
    mix_->volume(ch, mixVolume(volume));
    int voice = nextVoice(ch);
    channelVoice_[static_cast<std::size_t>(ch)] = voice;
    return voice;
}

int SdlAudio::nextVoice(int slot) {
    generation_ = generation_ >= kMaxGeneration ? 1 : generation_ + 1;
    return generation_ * kChannelSlots + slot;
}

int SdlAudio::channelOf(int voice) const {
    if (voice <= 0) return -1;
    int ch = voice % kChannelSlots;
    if (ch >= static_cast<int>(channelVoice_.size())) return -1;
    if (channelVoice_[static_cast<std::size_t>(ch)] != voice) return -1;
    return ch;
}

void SdlAudio::stop(int voice) {
    if (state_ == State::Silent) return silent_.stop(voice);
    if (isMusic(voice)) {
        mix_->haltMusic();
        musicVoice_ = 0;
        return;
    }
    int ch = channelOf(voice); // none before the first sound
    if (ch < 0) return;
    mix_->haltChannel(ch);
    channelVoice_[static_cast<std::size_t>(ch)] = 0;
}

void SdlAudio::setVolume(int voice, float volume) {
    if (state_ == State::Silent) return silent_.setVolume(voice, volume);
    if (isMusic(voice)) {
        mix_->volumeMusic(mixVolume(volume));
        return;
    }
    int ch = channelOf(voice);
    if (ch >= 0) mix_->volume(ch, mixVolume(volume));
}

bool SdlAudio::isPlaying(int voice) const {
    if (state_ == State::Silent) return silent_.isPlaying(voice);
    if (isMusic(voice)) return mix_->playingMusic() != 0;
    int ch = channelOf(voice);
    return ch >= 0 && mix_->playing(ch) != 0;
}

void SdlAudio::advance(double dt) {
    if (state_ == State::Silent) return silent_.advance(dt);
    if (!deviceOpen_) return; // also before the first sound
    // An open device wakes its mixer many times a second even when all it mixes is silence,
    // so after a while without a sound it is closed, and opened again by the next sound.
    // Real time, as frames come seldom while the game waits.
    auto now = std::chrono::steady_clock::now();
    if (mix_->playing(-1) > 0 || mix_->playingMusic() != 0)
        silentSince_ = now;
    else if (now - silentSince_ >= closeAfterSilence_)
        closeDevice();
}

} // namespace eng
