// Laying out and drawing the news notice's text box with texts of the size an info-server
// answer can carry (just under its 1 MiB cap): the frame that shows the notice must stay
// within a frame's budget whatever the server sent.
#include "desktop/SdlRenderer.h"
#include "engine/Canvas.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include "headless/SilentAudio.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace eng;

namespace {

constexpr std::size_t kAnswerSize = 1000 * 1000; // under the 1 MiB answer cap

enum Kind { NoSpaces, EnglishWords, Japanese, LongNotice };

std::string bigText(Kind kind) {
    std::string s;
    s.reserve(kAnswerSize + 64);
    const char* words[] = {"stone ", "board ", "corner ", "picture ", "stage ", "turn "};
    // A notice's own words, with kanji enough to crowd the font engine's glyph cache.
    const std::string notice = "新しいステージを追加しました。期間限定のイベントでは、盤面の"
                               "角を取ると特別な絵が開きます。詳しくはお知らせをご覧ください。";
    // 25 x 61 = 1,525 characters: a long notice as a server really sends one.
    std::size_t size = kind == LongNotice ? notice.size() * 25 : kAnswerSize;
    for (std::size_t i = 0; s.size() < size; ++i) {
        if (kind == NoSpaces)
            s += static_cast<char>('a' + i % 26);
        else if (kind == EnglishWords)
            s += words[i % 6];
        else
            s += notice;
    }
    return s;
}

// The process's peak resident memory so far; run one benchmark per process to read it.
double peakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The news notice's description box: 480 wide, 24 px, drawn smaller down to 14 px to stay
// within 300 units.
struct NewsBox {
    Platform platform;
    std::unique_ptr<World> world;
    UIText* box = nullptr;
    NewsBox() {
        platform.headless = true;
        platform.resources = std::make_unique<Resources>(REVERSI_DEFAULT_ASSET_DIR, &platform.log);
        platform.audio = std::make_unique<SilentAudio>();
        platform.renderer =
            SdlRenderer::createOffscreen(640, 1136, *platform.resources, platform.log);
        world = std::make_unique<World>(platform);
        world->instantiate([&](GameObject& root) {
            root.add<Canvas>();
            RectTransform::stretch(root);
            auto& o = root.addChild("NewsDiscriptObj");
            o.add<RectTransform>().sizeDelta = {480, 40};
            box = &o.add<UIText>();
            box->fontSize = 24;
            box->fitHeight = true;
            box->maxHeight = 300;
            box->minFontSize = 14;
        });
    }
};

// One frame that lays out and draws a text seen for the first time (every iteration's
// text differs in its first characters, so no cache helps).
void BM_NewsTextFirstFrame(benchmark::State& state) {
    NewsBox news;
    std::string text = bigText(static_cast<Kind>(state.range(0)));
    std::size_t n = 0;
    for (auto _ : state) {
        std::string tag = std::to_string(n++);
        text.replace(0, tag.size(), tag);
        news.box->text = text;
        news.world->step(1.0 / 60.0);
        news.world->render(*news.platform.renderer);
    }
    state.counters["peakRssMiB"] = peakRssMiB();
    state.counters["shownPx"] = news.box->shownFontSize();
}
BENCHMARK(BM_NewsTextFirstFrame)
    ->ArgName("kind")
    ->Arg(NoSpaces)
    ->Arg(EnglishWords)
    ->Arg(Japanese)
    ->Arg(LongNotice)
    ->Unit(benchmark::kMillisecond);

} // namespace
