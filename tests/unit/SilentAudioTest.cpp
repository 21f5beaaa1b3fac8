/*
 * These tests drive SilentAudio by hand: a voice starts with play(), time passes only through
 * advance(), and isPlaying() and voiceCount() show what is left. The fixture supplies real WAV
 * files through Resources, so clip lengths come from disk, while the last test has no Resources at
 * all.
 */
#include "headless/SilentAudio.h"
#include "PlatformTestFiles.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <gtest/gtest.h>

using namespace eng;
using testfiles::TempDir;

namespace {

struct SilentAudioTest : ::testing::Test {
    // Order matters: res is built from dir and log, and audio from res, so each must be declared
    // before its user and is destroyed after it.
    TempDir dir;
    Log log{false};
    Resources res{dir.str(), &log};
    SilentAudio audio{&res};
    void SetUp() override {
        testfiles::writeWav(dir.file("tick.wav"), 8000, 1, 0.5);
        testfiles::writeWav(dir.file("music.wav"), 8000, 1, 0.25);
        // A WAV whose length cannot be read counts as one second.
        testfiles::writeBytes(dir.file("odd.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    }
};

} // namespace

TEST_F(SilentAudioTest, NonLoopingVoiceStopsAfterItsClipLength) {
    struct Case {
        const char* clip;
        double before, after; // total advanced time when still playing, and when stopped
    };
    const Case cases[] = {{"tick", 0.45, 0.55}, {"odd", 0.95, 1.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        int v = audio.play(c.clip, 1, false);
        ASSERT_GE(v, 0);
        EXPECT_TRUE(audio.isPlaying(v));
        // Three equal steps show that advanced time adds up. For "tick", 0.15 s each gives 0.45 s,
        // short of its 0.5 s; the next 0.10 s carries it to 0.55 s.
        audio.advance(c.before / 3);
        audio.advance(c.before / 3);
        audio.advance(c.before / 3);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.advance(c.after - c.before);
        EXPECT_FALSE(audio.isPlaying(v));
    }
}

TEST_F(SilentAudioTest, LoopingVoicePlaysUntilStopped) {
    int loop = audio.play("music", 0.5f, true);
    int once = audio.play("tick", 1, false);
    // Ten seconds in all: about forty passes of the 0.25 s music, and far beyond the 0.5 s tick.
    for (int i = 0; i < 100; ++i)
        audio.advance(0.1);
    EXPECT_TRUE(audio.isPlaying(loop));
    EXPECT_FALSE(audio.isPlaying(once));
    audio.advance(1000); // one long step wraps, it does not end the loop
    EXPECT_TRUE(audio.isPlaying(loop));
    audio.stop(loop);
    EXPECT_FALSE(audio.isPlaying(loop));
    // The finished tick is not counted either, though nothing stopped it.
    EXPECT_EQ(audio.voiceCount(), 0u);
}

TEST_F(SilentAudioTest, VoicesAreIndependentAndNeverReused) {
    int a = audio.play("tick", 1, false);
    int b = audio.play("tick", 1, false);
    EXPECT_NE(a, b);
    audio.stop(a);
    EXPECT_FALSE(audio.isPlaying(a));
    EXPECT_TRUE(audio.isPlaying(b));
    // Outlasts the 0.5 s clip, so both earlier voices are over when the next number is handed out.
    audio.advance(1);
    int c = audio.play("tick", 1, false);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_FALSE(audio.isPlaying(a));
    EXPECT_FALSE(audio.isPlaying(b));
    EXPECT_TRUE(audio.isPlaying(c));
    // Calls on voices that are over, or never were, do nothing.
    audio.setVolume(a, 0.3f);
    audio.stop(b);
    audio.stop(-1);
    EXPECT_TRUE(audio.isPlaying(c));
}

TEST_F(SilentAudioTest, MissingClipDoesNotPlay) {
    EXPECT_EQ(audio.play("nothing_here", 1, false), -1);
    // The failure value can be passed straight back as a voice.
    EXPECT_FALSE(audio.isPlaying(-1));
    EXPECT_EQ(audio.voiceCount(), 0u);
}

TEST(SilentAudioWithoutResources, EveryClipLastsOneSecond) {
    SilentAudio audio;
    int v = audio.play("anything", 1, false);
    ASSERT_GE(v, 0);
    audio.advance(0.9);
    EXPECT_TRUE(audio.isPlaying(v));
    audio.advance(0.2);
    EXPECT_FALSE(audio.isPlaying(v));
}
