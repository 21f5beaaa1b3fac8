/*
 * Each play call takes the next voice number, counting up from 1, and passes it to the page with
 * the clip's address; stop, setVolume and isPlaying then name the sound by that number.
 */
#include "web/WebAudio.h"
#include "engine/Resources.h"
#include <emscripten.h>

// clang-format off
EM_JS(void, js_audio_play, (int voice, const char* url, float volume, int loop), {
    webPlatform.audioPlay(voice, UTF8ToString(url), volume, !!loop);
});
EM_JS(void, js_audio_stop, (int voice), { webPlatform.audioStop(voice); });
EM_JS(void, js_audio_volume, (int voice, float volume), { webPlatform.audioVolume(voice, volume); });
EM_JS(int, js_audio_playing, (int voice), { return webPlatform.audioPlaying(voice) ? 1 : 0; });
// clang-format on

namespace eng {

int WebAudio::play(const std::string& clip, float volume, bool loop) {
    std::string url = resources_.clipPath(clip);
    // A clip without an address gets -1 and uses up no voice number.
    if (url.empty()) return -1;
    int voice = nextVoice_++;
    js_audio_play(voice, url.c_str(), volume, loop ? 1 : 0);
    return voice;
}

void WebAudio::stop(int voice) {
    // Lets callers pass on the -1 of a failed play without a check.
    if (voice > 0) js_audio_stop(voice);
}

void WebAudio::setVolume(int voice, float volume) {
    if (voice > 0) js_audio_volume(voice, volume);
}

bool WebAudio::isPlaying(int voice) const {
    return voice > 0 && js_audio_playing(voice) != 0;
}

} // namespace eng
