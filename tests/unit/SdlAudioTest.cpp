#include "platform/SdlAudio.h"
#include "PlatformTestFiles.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include <chrono>
#include <gtest/gtest.h>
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

} // namespace

TEST(SdlAudio, PlaysStopsAndDoesNotConfuseReusedChannels) {
    AudioDriver driver("dummy");
    TempDir dir;
    testfiles::writeWav(dir.file("hum.wav"), 22050, 1, 0.5);
    Log log(false);
    Resources res(dir.str(), &log);
    SdlAudio audio(res, log);
    if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";

    EXPECT_EQ(audio.play("silence_missing", 1, false), -1);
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
    if (!audio.open()) GTEST_SKIP() << "no dummy audio driver";
    audio.setCloseAfterSilence(std::chrono::milliseconds(50));
    int looping = audio.play("blip", 1, true);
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

TEST(SdlAudio, WithoutADeviceItKeepsTimeSilently) {
    AudioDriver driver("no_such_driver");
    TempDir dir;
    testfiles::writeWav(dir.file("tick.wav"), 8000, 1, 0.5);
    Log log(false);
    Resources res(dir.str(), &log);
    SdlAudio audio(res, log);
    ASSERT_FALSE(audio.open());
    EXPECT_EQ(log.lines().size(), 1u);
    int v = audio.play("tick", 1, false);
    ASSERT_GE(v, 0);
    audio.advance(0.4);
    EXPECT_TRUE(audio.isPlaying(v));
    audio.advance(0.2);
    EXPECT_FALSE(audio.isPlaying(v));
}
