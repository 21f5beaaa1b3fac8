// What the first sound costs, now that SDL_mixer is loaded with it rather than at start: the
// library and everything it brings, SDL's audio, the mixer, the device and the clip, against
// a later play of a clip already loaded. Only the first sound of a process pays the loading,
// so every measurement runs in a fresh child process (fork) and reports its time back. SDL's
// dummy audio driver stands in for the sound server; a real one adds its connection.
#include "desktop/SdlAudio.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace eng;

namespace {

using Clock = std::chrono::steady_clock;

// Runs `measure` in a child process and gives the seconds it reports, or a negative number
// when the child could not measure.
template <typename F> double inChild(F measure) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        double seconds = measure();
        ssize_t written = write(fds[1], &seconds, sizeof seconds);
        _exit(written == sizeof seconds ? 0 : 1);
    }
    close(fds[1]);
    double seconds = -1;
    if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

template <typename F> void runInChildren(benchmark::State& state, F measure) {
    for (auto _ : state) {
        double seconds = inChild(measure);
        if (seconds < 0) {
            state.SkipWithError("the child could not measure (no sound library or device?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

const char* clipOf(const benchmark::State& state) {
    return state.range(0) == 0 ? "se_turn" : "bgm_main";
}
// The music loops, as the game plays it, and so streams from its file.
bool loopOf(const benchmark::State& state) {
    return state.range(0) != 0;
}

// The library alone, with every library it needs.
void BM_SoundLibraryLoad(benchmark::State& state) {
    runInChildren(state, [] {
        auto t0 = Clock::now();
        void* lib = dlopen(SdlAudio::kMixerLibrary, RTLD_NOW | RTLD_LOCAL);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        return lib ? s : -1.0;
    });
}
BENCHMARK(BM_SoundLibraryLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The game's first sound: load, start, open, load the clip and play it. Arg 0 is the short
// move sound, 1 the music (opened as a stream).
void BM_FirstSound(benchmark::State& state) {
    const char* clip = clipOf(state);
    const bool loop = loopOf(state);
    runInChildren(state, [clip, loop] {
        Log log(false);
        Resources res(REVERSI_DEFAULT_ASSET_DIR, &log);
        SdlAudio audio(res, log);
        auto t0 = Clock::now();
        int voice = audio.play(clip, 1, loop);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        return voice > 0 && audio.open() ? s : -1.0;
    });
}
BENCHMARK(BM_FirstSound)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A later sound of a clip played before, the device open (play and stop).
void BM_LaterSound(benchmark::State& state) {
    const char* clip = clipOf(state);
    const bool loop = loopOf(state);
    runInChildren(state, [clip, loop] {
        Log log(false);
        Resources res(REVERSI_DEFAULT_ASSET_DIR, &log);
        SdlAudio audio(res, log);
        audio.stop(audio.play(clip, 1, loop));
        constexpr int kPlays = 100;
        int played = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < kPlays; ++i) {
            int voice = audio.play(clip, 1, loop);
            played += voice > 0;
            audio.stop(voice);
        }
        double s = std::chrono::duration<double>(Clock::now() - t0).count() / kPlays;
        return played == kPlays ? s : -1.0;
    });
}
BENCHMARK(BM_LaterSound)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Iterations(10);

// The next sound after the device closed for the silence: it opens the device again.
void BM_SoundAfterSilence(benchmark::State& state) {
    runInChildren(state, [] {
        Log log(false);
        Resources res(REVERSI_DEFAULT_ASSET_DIR, &log);
        SdlAudio audio(res, log);
        audio.setCloseAfterSilence(std::chrono::milliseconds(0));
        audio.stop(audio.play("se_turn", 1, false));
        audio.advance(0.1);
        if (audio.deviceOpen()) return -1.0;
        auto t0 = Clock::now();
        int voice = audio.play("se_turn", 1, false);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        return voice > 0 ? s : -1.0;
    });
}
BENCHMARK(BM_SoundAfterSilence)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
