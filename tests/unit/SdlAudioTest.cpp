#include "desktop/SdlAudio.h"
#include "PlatformTestFiles.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace eng;
using testfiles::TempDir;

namespace {

// Points SDL at an audio driver for one test and puts the old choice back afterwards. The
// hint wins over the environment, so this holds whatever else in the process set.
class AudioDriver {
  public:
    explicit AudioDriver(const char* name) {
        if (const char* old = SDL_GetHint(SDL_HINT_AUDIODRIVER)) old_ = old;
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, name, SDL_HINT_OVERRIDE);
    }
    ~AudioDriver() {
        if (old_.empty())
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        else
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, old_.c_str(), SDL_HINT_OVERRIDE);
    }
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

  private:
    std::string old_;
};

bool mixerMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libSDL2_mixer") != std::string::npos;
}

} // namespace

TEST(SdlAudio, PlaysStopsAndDoesNotConfuseReusedChannels) {
    AudioDriver driver("dummy");
    TempDir dir;
    testfiles::writeWav(dir.file("hum.wav"), 22050, 1, 0.5);
    Log log(false);
    Resources res(dir.str(), &log);
    SdlAudio audio(res, log);

    EXPECT_EQ(audio.play("silence_missing", 1, false), -1);
    if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";
    int a = audio.play("hum", 1, true);
    ASSERT_GT(a, 0);
    EXPECT_TRUE(audio.isPlaying(a));
    audio.setVolume(a, 0.25f);
    audio.stop(a);
    EXPECT_FALSE(audio.isPlaying(a));

    // The freed channel takes the next sound; the old voice must not report it.
    int b = audio.play("hum", 1, true);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(audio.isPlaying(b));
    EXPECT_FALSE(audio.isPlaying(a));
    audio.stop(a); // stopping the old voice leaves the new sound alone
    EXPECT_TRUE(audio.isPlaying(b));
    audio.stop(b);
}

// An open device mixes silence many times a second, so a quiet game closes it and the next
// sound opens it again, with its loaded sound and a fresh voice.
TEST(SdlAudio, TheDeviceClosesAfterASilenceAndTheNextSoundOpensIt) {
    AudioDriver driver("dummy");
    TempDir dir;
    testfiles::writeWav(dir.file("blip.wav"), 22050, 1, 0.05);
    Log log(false);
    Resources res(dir.str(), &log);
    SdlAudio audio(res, log);
    audio.setCloseAfterSilence(std::chrono::milliseconds(50));
    int looping = audio.play("blip", 1, true);
    if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";
    ASSERT_GT(looping, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    audio.advance(0.12);
    EXPECT_TRUE(audio.deviceOpen()) << "a sound that plays keeps it open";
    audio.stop(looping);
    audio.advance(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    audio.advance(0.12);
    EXPECT_FALSE(audio.deviceOpen());
    EXPECT_FALSE(audio.isPlaying(looping));
    int next = audio.play("blip", 1, true);
    ASSERT_GT(next, 0);
    EXPECT_TRUE(audio.deviceOpen());
    EXPECT_TRUE(audio.isPlaying(next));
    EXPECT_FALSE(audio.isPlaying(looping));
    audio.stop(next);
}

// The music is a long looping clip: it streams from its file rather than sitting in memory
// converted to the device's format, plays beside the short sounds, gives way to the next
// music, and keeps the device open while it plays.
TEST(SdlAudio, ALongLoopingClipStreamsBesideTheSounds) {
    AudioDriver driver("dummy");
    TempDir dir;
    for (const char* name : {"music.wav", "music2.wav"}) {
        testfiles::writeWav(dir.file(name), 22050, 1, 13.0);
        ASSERT_GE(std::filesystem::file_size(dir.file(name)), SdlAudio::kStreamFromBytes);
    }
    testfiles::writeWav(dir.file("blip.wav"), 22050, 1, 0.05);
    Log log(false);
    Resources res(dir.str(), &log);
    SdlAudio audio(res, log);
    audio.setCloseAfterSilence(std::chrono::milliseconds(50));
    int music = audio.play("music", 1, true);
    if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";
    ASSERT_GT(music, 0);
    int blip = audio.play("blip", 1, true);
    ASSERT_GT(blip, 0);
    EXPECT_TRUE(audio.isPlaying(music));
    EXPECT_TRUE(audio.isPlaying(blip));
    audio.setVolume(music, 0.2f);
    audio.stop(blip);
    EXPECT_TRUE(audio.isPlaying(music)) << "stopping a sound leaves the music";

    int next = audio.play("music2", 1, true);
    ASSERT_GT(next, 0);
    EXPECT_NE(next, music);
    EXPECT_TRUE(audio.isPlaying(next));
    EXPECT_FALSE(audio.isPlaying(music)) << "the next music takes over";
    audio.stop(music); // the old voice leaves the new music alone
    EXPECT_TRUE(audio.isPlaying(next));

    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    audio.advance(0.12);
    EXPECT_TRUE(audio.deviceOpen()) << "music that plays keeps it open";
    audio.stop(next);
    EXPECT_FALSE(audio.isPlaying(next));
    audio.advance(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    audio.advance(0.12);
    EXPECT_FALSE(audio.deviceOpen());
    int again = audio.play("music", 1, true);
    ASSERT_GT(again, 0);
    EXPECT_TRUE(audio.isPlaying(again)) << "the music streams again after the device reopens";
    audio.stop(again);
    EXPECT_TRUE(log.lines().empty());
}

// A long looping clip that is not sound at all: it cannot stream, is tried whole once, and
// the log says each once; later plays fail quietly.
TEST(SdlAudio, ALongClipThatCannotStreamFailsOnceAndQuietly) {
    AudioDriver driver("dummy");
    TempDir dir;
    {
        std::ofstream junk(dir.file("music.wav"), std::ios::binary);
        junk << std::string(SdlAudio::kStreamFromBytes + 1, 'x');
    }
    testfiles::writeWav(dir.file("blip.wav"), 22050, 1, 0.05);
    Log log(false);
    Resources res(dir.str(), &log);
    SdlAudio audio(res, log);
    EXPECT_EQ(audio.play("music", 1, true), -1);
    if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("Cannot stream sound music"), std::string::npos);
    EXPECT_NE(log.lines()[1].find("Cannot load sound music"), std::string::npos);
    EXPECT_EQ(audio.play("music", 1, true), -1);
    EXPECT_EQ(log.lines().size(), 2u);
    int blip = audio.play("blip", 1, false);
    EXPECT_GT(blip, 0) << "other sounds still play";
    audio.stop(blip);
}

// The game starts without the mixer: constructing the backend and asking about voices
// loads no library and leaves SDL's audio alone; the first sound loads and starts both.
TEST(SdlAudio, NothingIsLoadedOrOpenedBeforeTheFirstSound) {
    if (mixerMapped() || SDL_WasInit(SDL_INIT_AUDIO))
        GTEST_SKIP() << "an earlier test in this process started the mixer";
    AudioDriver driver("dummy");
    TempDir dir;
    testfiles::writeWav(dir.file("hum.wav"), 22050, 1, 0.5);
    Log log(false);
    Resources res(dir.str(), &log);
    {
        SdlAudio audio(res, log);
        // No voice exists yet, whatever its number.
        for (int voice : {-1, 0, 1, 64, 65, 64 * 5 + 3}) {
            EXPECT_FALSE(audio.isPlaying(voice)) << voice;
            audio.setVolume(voice, 0.5f);
            audio.stop(voice);
        }
        audio.advance(5.0);
        EXPECT_EQ(audio.state(), SdlAudio::State::Waiting);
        EXPECT_FALSE(mixerMapped());
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        EXPECT_TRUE(log.lines().empty());

        int voice = audio.play("hum", 1, true);
        EXPECT_TRUE(mixerMapped());
        if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        ASSERT_GT(voice, 0);
        EXPECT_TRUE(audio.isPlaying(voice));
        audio.stop(voice);
        EXPECT_FALSE(audio.isPlaying(voice));
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the backend stops the audio it started";
}

// Whatever is missing at the first sound - the library, a function in it, a device - the
// game says so once and goes on silently, its sounds keeping time as SilentAudio's do.
TEST(SdlAudio, WithoutTheLibraryOrADeviceItSaysSoOnceAndKeepsTime) {
    struct Case {
        const char* what;
        std::string library;
        const char* driver;
        const char* logged;
        bool startsAudio; // whether SDL's audio was started (and stopped again) on the way
    };
    const Case cases[] = {
        {"no library", "libreversi-no-such-mixer.so.0", "dummy", "No sound library", false},
        // A library that loads but is not the mixer: SDL_ttf, which the game links anyway.
        {"not the mixer", "libSDL2_ttf-2.0.so.0", "dummy", "lacks Mix_Init", false},
        {"no device", SdlAudio::kMixerLibrary, "no_such_driver", "No sound device", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioDriver driver(c.driver);
        TempDir dir;
        testfiles::writeWav(dir.file("tick.wav"), 8000, 1, 0.5);
        Log log(false), resourceLog(false); // the sound's own lines apart from the files'
        Resources res(dir.str(), &resourceLog);
        SdlAudio audio(res, log, c.library);
        EXPECT_TRUE(log.lines().empty()) << "nothing is tried before the first sound";
        int v = audio.play("tick", 1, false);
        EXPECT_EQ(audio.state(), SdlAudio::State::Silent);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.logged), std::string::npos) << log.lines()[0];
        if (!c.startsAudio) {
            EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no library, no audio started";
        }
        ASSERT_GT(v, 0);
        int looping = audio.play("tick", 1, true);
        ASSERT_GT(looping, 0);
        EXPECT_NE(looping, v);
        EXPECT_EQ(audio.play("missing", 1, false), -1);
        EXPECT_EQ(log.lines().size(), 1u) << "said once";
        audio.advance(0.4);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.advance(0.2);
        EXPECT_FALSE(audio.isPlaying(v)) << "over after the clip's half second";
        EXPECT_TRUE(audio.isPlaying(looping));
        audio.stop(looping);
        EXPECT_FALSE(audio.isPlaying(looping));
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
}
