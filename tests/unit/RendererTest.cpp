#include "PlatformTestFiles.h"
#include "desktop/SdlRenderer.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <SDL.h>
#include <array>
#include <cstring>
#include <gtest/gtest.h>

using namespace eng;
using testfiles::Image;
using testfiles::TempDir;

namespace {

constexpr int kW = 160, kH = 120;

struct RendererTest : ::testing::Test {
    TempDir dir;
    Log log{false};
    Resources res{dir.str(), &log};
    std::unique_ptr<SdlRenderer> r;

    void SetUp() override {
        // No SDL_Init and no video driver: the offscreen frame must not need one.
        r = SdlRenderer::createOffscreen(kW, kH, res, log);
        ASSERT_NE(r, nullptr);
    }
    Image frame() {
        Image img;
        std::string path = dir.file("frame.png");
        EXPECT_TRUE(r->savePng(path));
        EXPECT_TRUE(testfiles::readPng(path, img));
        return img;
    }
};

void expectColor(const Image& img, int x, int y, int r, int g, int b, int tolerance = 3) {
    SDL_Color c = img.at(x, y);
    EXPECT_NEAR(c.r, r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(c.g, g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(c.b, b, tolerance) << "at " << x << "," << y;
}

// The box around every pixel that differs from the background colour.
struct Ink {
    int count = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    bool onlyRed = true; // no green or blue in any inked pixel
};
Ink ink(const Image& img, SDL_Color bg) {
    Ink k;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            SDL_Color c = img.at(x, y);
            if (c.r == bg.r && c.g == bg.g && c.b == bg.b) continue;
            ++k.count;
            k.minX = std::min(k.minX, x);
            k.maxX = std::max(k.maxX, x);
            k.minY = std::min(k.minY, y);
            k.maxY = std::max(k.maxY, y);
            if (c.g != bg.g || c.b != bg.b) k.onlyRed = false;
        }
    return k;
}

const std::string kJapanese = "オセロで遊びましょう。石を置いて、相手の石をはさんで裏返します。";

} // namespace

TEST_F(RendererTest, SavedFrameHasTheRendererSize) {
    r->begin(Color::fromBytes(0, 0, 255));
    Image img = frame();
    EXPECT_EQ(img.w, kW);
    EXPECT_EQ(img.h, kH);
    EXPECT_EQ(r->width(), kW);
    EXPECT_EQ(r->height(), kH);
    expectColor(img, 0, 0, 0, 0, 255, 0);
    expectColor(img, kW - 1, kH - 1, 0, 0, 255, 0);
}

TEST_F(RendererTest, SavingToAnUnwritablePlaceFailsWithALogLine) {
    r->begin(Color::white());
    EXPECT_FALSE(r->savePng(dir.file("no/such/folder/shot.png")));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(RendererTest, FillRectCoversItsRectangleAndBlends) {
    r->begin(Color::fromBytes(0, 0, 0));
    r->fillRect({10, 10, 20, 20}, Color::fromBytes(255, 0, 0));
    r->fillRect({20, 20, 20, 20}, Color{0, 1, 0, 0.5f}); // half over the red square
    r->fillRect({100, 100, 10, 10}, Color{1, 1, 1, 0});  // fully transparent: no change
    Image img = frame();
    expectColor(img, 15, 15, 255, 0, 0);
    expectColor(img, 25, 25, 128, 128, 0);
    expectColor(img, 35, 35, 0, 128, 0);
    expectColor(img, 5, 5, 0, 0, 0, 0);
    expectColor(img, 30, 10, 0, 0, 0, 0); // right edge is exclusive
    expectColor(img, 105, 105, 0, 0, 0, 0);
}

TEST_F(RendererTest, SpriteIsStretchedTintedAndFaded) {
    ASSERT_TRUE(testfiles::writePng(dir.file("red.png"), 8, 8, SDL_Color{255, 0, 0, 255}));
    Sprite red = res.sprite("red");
    ASSERT_NE(red, nullptr);
    r->begin(Color::fromBytes(0, 0, 255));
    r->drawSprite(red, {0, 0, 40, 40}, Color::white());
    r->drawSprite(red, {50, 0, 40, 40}, Color{0.5f, 1, 1, 1});  // tint halves red
    r->drawSprite(red, {100, 0, 40, 40}, Color{1, 1, 1, 0.5f}); // half faded over blue
    r->drawSprite(nullptr, {0, 60, 40, 40}, Color::white());    // no picture draws nothing
    Image img = frame();
    expectColor(img, 20, 20, 255, 0, 0);
    expectColor(img, 39, 39, 255, 0, 0);
    expectColor(img, 41, 20, 0, 0, 255, 0);
    expectColor(img, 70, 20, 128, 0, 0);
    expectColor(img, 120, 20, 128, 0, 128);
    expectColor(img, 20, 80, 0, 0, 255, 0);
    EXPECT_TRUE(log.lines().empty());
}

// Pictures go straight into the frame while rectangles and texts pass through the
// renderer's queue: what is drawn later must still land on top, and a picture partly off the
// frame is cut at its edge.
TEST_F(RendererTest, SpritesAndRectanglesStayInDrawingOrderAndClipAtTheEdge) {
    ASSERT_TRUE(testfiles::writePng(dir.file("red.png"), 8, 8, SDL_Color{255, 0, 0, 255}));
    ASSERT_TRUE(testfiles::writePng(dir.file("clear.png"), 8, 8, SDL_Color{0, 255, 0, 0}));
    Sprite red = res.sprite("red"), clear = res.sprite("clear");
    r->begin(Color::fromBytes(0, 0, 0));
    r->drawSprite(red, {0, 0, 40, 40}, Color::white());
    r->fillRect({20, 0, 40, 40}, Color::fromBytes(0, 0, 255)); // over the red's right half
    r->drawSprite(red, {50, 0, 40, 40}, Color::white());       // over the blue's right end
    r->drawSprite(clear, {0, 0, 40, 40}, Color::white());      // clear pixels change nothing
    r->drawSprite(red, {kW - 10, kH - 10, 40, 40}, Color::white());
    r->drawSprite(red, {-30, 60, 40, 40}, Color::white());
    Image img = frame();
    expectColor(img, 10, 20, 255, 0, 0, 0);
    expectColor(img, 30, 20, 0, 0, 255, 0);
    expectColor(img, 55, 20, 255, 0, 0, 0);
    expectColor(img, kW - 1, kH - 1, 255, 0, 0, 0);
    expectColor(img, kW - 11, kH - 1, 0, 0, 0, 0);
    expectColor(img, 9, 70, 255, 0, 0, 0);
    expectColor(img, 10, 70, 0, 0, 0, 0);
    EXPECT_TRUE(log.lines().empty());
}

// A text is cut to its box; the pictures drawn after it are not.
TEST_F(RendererTest, PicturesAfterATextAreNotCutToTheTextsBox) {
    ASSERT_TRUE(testfiles::writePng(dir.file("red.png"), 8, 8, SDL_Color{255, 0, 0, 255}));
    Sprite red = res.sprite("red");
    r->begin(Color::fromBytes(0, 0, 0));
    r->drawText("Ver 1.0", {60, 100, 40, 16}, 12, Color::white(), IRenderer::Align::Center, false);
    r->drawSprite(red, {0, 0, 40, 40}, Color::white());
    Image img = frame();
    expectColor(img, 20, 20, 255, 0, 0, 0);
}

TEST_F(RendererTest, NegativeWidthMirrorsTheSprite) {
    ASSERT_TRUE(testfiles::writePng(dir.file("halves.png"), 8, 8, SDL_Color{255, 0, 0, 255},
                                    SDL_Color{0, 255, 0, 255}));
    Sprite s = res.sprite("halves");
    ASSERT_NE(s, nullptr);
    r->begin(Color::fromBytes(0, 0, 0));
    r->drawSprite(s, {0, 0, 64, 64}, Color::white());
    r->drawSprite(s, {144, 0, -64, 64}, Color::white()); // covers x 80..143, mirrored
    Image img = frame();
    expectColor(img, 5, 30, 255, 0, 0);
    expectColor(img, 58, 30, 0, 255, 0);
    expectColor(img, 85, 30, 0, 255, 0);
    expectColor(img, 138, 30, 255, 0, 0);
}

TEST_F(RendererTest, JapaneseTextDrawsInsideItsRectInItsColour) {
    const SDL_Color bg{0, 0, 0, 255};
    Rect box{10, 10, 140, 100};
    r->begin(Color::fromBytes(0, 0, 0));
    r->drawText(kJapanese, box, 14, Color::fromBytes(255, 0, 0), IRenderer::Align::Center, false);
    Ink k = ink(frame(), bg);
    EXPECT_GT(k.count, 200);
    EXPECT_TRUE(k.onlyRed);
    EXPECT_GE(k.minX, 10);
    EXPECT_LE(k.maxX, 150);
    EXPECT_GE(k.minY, 10);
    EXPECT_LE(k.maxY, 110);
    EXPECT_GT(k.maxY - k.minY, 32) << "the long sentence wraps onto several lines";
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RendererTest, AlignmentMovesTheLineAndTextIsCentredVertically) {
    const SDL_Color bg{255, 255, 255, 255};
    Rect box{0, 0, kW, kH};
    int left[3] = {};
    int i = 0;
    for (auto align : {IRenderer::Align::Left, IRenderer::Align::Center, IRenderer::Align::Right}) {
        r->begin(Color::white());
        r->drawText("はい", box, 20, Color::fromBytes(0, 0, 0), align, true);
        Ink k = ink(frame(), bg);
        ASSERT_GT(k.count, 0);
        left[i++] = k.minX;
        // Vertically centred: equal space above and below, within a few pixels of the font's
        // ascent and descent.
        EXPECT_NEAR(k.minY, kH - 1 - k.maxY, 8);
        if (align == IRenderer::Align::Left) {
            EXPECT_LE(k.minX, 4);
        } else if (align == IRenderer::Align::Right) {
            EXPECT_GE(k.maxX, kW - 5);
        } else {
            EXPECT_NEAR(k.minX, kW - 1 - k.maxX, 4);
        }
    }
    EXPECT_LT(left[0], left[1]);
    EXPECT_LT(left[1], left[2]);
}

TEST_F(RendererTest, JapaneseWrapsBetweenCharactersAndKeepsEveryCharacter) {
    std::vector<std::string> lines = r->wrapLines(kJapanese, 100, 16, false);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const std::string& l : lines) {
        EXPECT_FALSE(l.empty());
        // Closing marks never start a line.
        EXPECT_NE(l.rfind("。", 0), 0u) << l;
        EXPECT_NE(l.rfind("、", 0), 0u) << l;
        joined += l;
    }
    EXPECT_EQ(joined, kJapanese);
}

TEST_F(RendererTest, EnglishWrapsAtSpacesAndNewlinesForceBreaks) {
    const std::string text = "Place a stone to turn over your rival's stones.";
    std::vector<std::string> lines = r->wrapLines(text, 120, 16, false);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& l : lines) {
        EXPECT_FALSE(l.empty());
        EXPECT_NE(l.front(), ' ');
        EXPECT_NE(l.back(), ' ');
        joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, text) << "lines break only at spaces, no word is cut";

    EXPECT_EQ(r->wrapLines("a\nb", 500, 16, false), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r->wrapLines("a\n\nb", 500, 16, false), (std::vector<std::string>{"a", "", "b"}));
    // A word longer than the whole line is cut between letters rather than overflowing.
    std::vector<std::string> cut = r->wrapLines("Supercalifragilistic", 40, 16, false);
    EXPECT_GT(cut.size(), 1u);
}

TEST_F(RendererTest, MeasuredHeightGrowsWithTextAndMatchesLineCount) {
    float one = r->measureTextHeight("オセロ", 140, 16, false);
    EXPECT_GT(one, 16);
    float longer = r->measureTextHeight(kJapanese, 140, 16, false);
    float longest = r->measureTextHeight(kJapanese + kJapanese, 140, 16, false);
    EXPECT_GT(longer, one);
    EXPECT_GT(longest, longer);
    EXPECT_FLOAT_EQ(longer,
                    one * static_cast<float>(r->wrapLines(kJapanese, 140, 16, false).size()));
    EXPECT_FLOAT_EQ(r->measureTextHeight("a\nb", 500, 16, false),
                    2 * r->measureTextHeight("a", 500, 16, false));
    EXPECT_EQ(r->measureTextHeight("", 140, 16, false), 0);
    EXPECT_GT(r->measureTextHeight("オセロ", 140, 32, false), one);
}

TEST_F(RendererTest, MeasuredHeightMatchesTheDrawnBlock) {
    // The drawn lines stay inside the measured height, centred in the rectangle.
    float h = r->measureTextHeight(kJapanese, 140, 16, false);
    Rect box{10, 0, 140, kH};
    r->begin(Color::white());
    r->drawText(kJapanese, box, 16, Color::fromBytes(0, 0, 0), IRenderer::Align::Left, false);
    Ink k = ink(frame(), SDL_Color{255, 255, 255, 255});
    ASSERT_GT(k.count, 0);
    float top = (kH - h) / 2;
    EXPECT_GE(static_cast<float>(k.minY), top - 1);
    EXPECT_LE(static_cast<float>(k.maxY), top + h + 1);
    EXPECT_GT(static_cast<float>(k.maxY - k.minY), h * 0.6f);
}

TEST_F(RendererTest, TextNeverDrawsOutsideItsBoxAndWhatIsLeftOutEndsInAnEllipsis) {
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += kJapanese;
    const SDL_Color bg{255, 255, 255, 255};
    struct Case {
        Rect box;
        float px;
    } cases[] = {{{20, 30, 120, 50}, 14}, {{0, 0, kW, kH}, 16}, {{40, 50, 60, 20}, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.h);
        r->begin(Color::white());
        r->drawText(longText, c.box, c.px, Color::fromBytes(0, 0, 0), IRenderer::Align::Left,
                    false);
        Ink k = ink(frame(), bg);
        ASSERT_GT(k.count, 0);
        EXPECT_GE(k.minX, c.box.x);
        EXPECT_LT(k.maxX, c.box.x + c.box.w);
        EXPECT_GE(k.minY, c.box.y);
        EXPECT_LT(k.maxY, c.box.y + c.box.h);
    }
    // The lines drawn are the box's lines, the last one marked as cut.
    FontMeasure m = r->fontMeasure(14, false);
    TextLines t = layoutLines(longText, 120, linesInHeight(50, m.lineHeight), m.measure);
    ASSERT_GE(t.lines.size(), 2u);
    EXPECT_TRUE(t.cut);
    EXPECT_EQ(t.lines.back().substr(t.lines.back().size() - 3), "…");
}

TEST_F(RendererTest, MissingFontLogsOnceAndDrawsNothing) {
    r->setFontPaths(dir.file("none.ttc"), dir.file("none.ttc"));
    r->begin(Color::white());
    r->drawText("オセロ", {0, 0, kW, kH}, 20, Color::fromBytes(0, 0, 0), IRenderer::Align::Center,
                false);
    r->drawText("オセロ", {0, 0, kW, kH}, 20, Color::fromBytes(0, 0, 0), IRenderer::Align::Center,
                true);
    EXPECT_EQ(r->measureTextHeight("オセロ", 100, 20, false), 0);
    EXPECT_EQ(ink(frame(), SDL_Color{255, 255, 255, 255}).count, 0);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(RendererTest, BrokenTextNeitherCrashesNorHangs) {
    const std::string bad[] = {
        "\xff\xfe", "abc\xe3\x81", "\xe3\x81\x82\x80\x80", std::string("a\0b", 3), "\n\n\n",
        "   ",      "「"};
    r->begin(Color::white());
    for (const std::string& t : bad) {
        r->drawText(t, {0, 0, 50, 50}, 14, Color::fromBytes(0, 0, 0), IRenderer::Align::Left,
                    false);
        r->measureTextHeight(t, 50, 14, false);
        r->drawText(t, {0, 0, 0, 50}, 14, Color::fromBytes(0, 0, 0), IRenderer::Align::Left, false);
    }
    SUCCEED();
}

TEST_F(RendererTest, TextCacheStaysBounded) {
    r->begin(Color::white());
    for (std::size_t i = 0; i < SdlRenderer::kTextCacheLimit + 40; ++i)
        r->drawText(std::to_string(i), {0, 0, 100, 30}, 12, Color::fromBytes(0, 0, 0),
                    IRenderer::Align::Left, false);
    EXPECT_LE(r->textCacheSize(), SdlRenderer::kTextCacheLimit);
    // A fade draws one text in many colours: it stays one cached texture.
    std::size_t before = r->textCacheSize();
    for (int a = 0; a <= 10; ++a)
        r->drawText("フェード", {0, 0, 100, 30}, 12, Color{0, 0, 0, static_cast<float>(a) / 10},
                    IRenderer::Align::Left, false);
    EXPECT_LE(r->textCacheSize(), before + 1);
}

TEST_F(RendererTest, TextCacheStaysWithinItsByteBudget) {
    // Long notices in a big box: each block is about 4 MB, so a count of 256 alone would
    // let them hold a gigabyte. The budget keeps the newest few, and the newest is reused.
    std::string words;
    for (int i = 0; i < 2000; ++i)
        words += "news ";
    r->begin(Color::white());
    const Rect box{0, 0, 1000, 1000};
    std::size_t most = 0;
    for (int i = 0; i < 24; ++i) {
        r->drawText(std::to_string(i) + words, box, 14, Color::fromBytes(0, 0, 0),
                    IRenderer::Align::Left, false);
        most = std::max(most, r->textCacheBytes());
    }
    EXPECT_LE(most, SdlRenderer::kTextCacheBytes);
    EXPECT_GT(r->textCacheBytes(), SdlRenderer::kTextCacheBytes / 2); // still caching
    EXPECT_GT(r->textCacheSize(), 1u);
    std::size_t entries = r->textCacheSize(), bytes = r->textCacheBytes();
    r->drawText("23" + words, box, 14, Color::fromBytes(0, 0, 0), IRenderer::Align::Left, false);
    EXPECT_EQ(r->textCacheSize(), entries);
    EXPECT_EQ(r->textCacheBytes(), bytes);
    // Short texts are counted too, and the byte total follows evictions down to what is left.
    for (std::size_t i = 0; i < SdlRenderer::kTextCacheLimit + 10; ++i)
        r->drawText(std::to_string(i), {0, 0, 100, 30}, 12, Color::fromBytes(0, 0, 0),
                    IRenderer::Align::Left, false);
    EXPECT_LT(r->textCacheBytes(), std::size_t{1} << 20);
}

TEST_F(RendererTest, ManyFontSizesKeepDrawing) {
    // A size tween asks for a new pixel size every frame, and one face serves every size:
    // the text must keep drawing at each size, also when sizes jump back and forth.
    for (int i = 0; i < 48; ++i) {
        int px = i % 2 == 0 ? 8 + i : 80 - i;
        r->begin(Color::white());
        r->drawText("石", {0, 0, kW, kH}, static_cast<float>(px), Color::fromBytes(0, 0, 0),
                    IRenderer::Align::Center, px % 2 == 0);
        Ink k = ink(frame(), SDL_Color{255, 255, 255, 255});
        EXPECT_GT(k.count, 0) << "size " << px;
        EXPECT_GE(k.maxY - k.minY, px / 2) << "size " << px;
        EXPECT_LE(k.maxY - k.minY, px) << "size " << px;
    }
    EXPECT_TRUE(log.lines().empty());
}

// Pictures decoded ahead of the first frame: each is handed over once, names that were not
// asked for or do not exist give nothing, and what nobody takes is freed (the sanitizer
// build reports a leak otherwise).
TEST_F(RendererTest, PrefetchHandsEachDecodedPictureOverOnce) {
    ASSERT_TRUE(testfiles::writePng(dir.file("red.png"), 8, 4, SDL_Color{255, 0, 0, 255}));
    ASSERT_TRUE(testfiles::writePng(dir.file("spare.png"), 2, 2, SDL_Color{0, 0, 255, 255}));
    PicturePrefetch prefetch(res, {"red", "missing", "red", "spare"});
    SDL_Surface* s = prefetch.take("red");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 8);
    EXPECT_EQ(s->h, 4);
    SDL_FreeSurface(s);
    EXPECT_EQ(prefetch.take("red"), nullptr);
    EXPECT_EQ(prefetch.take("missing"), nullptr);
    EXPECT_EQ(prefetch.take("other"), nullptr);
}

// The renderer draws a prefetched picture from what was decoded and owns it from then on;
// after the first present the rest is dropped and pictures load from their files again.
TEST_F(RendererTest, PrefetchedPicturesDrawBeforeAndAfterThePrefetchIsDropped) {
    ASSERT_TRUE(testfiles::writePng(dir.file("red.png"), 8, 8, SDL_Color{255, 0, 0, 255}));
    ASSERT_TRUE(testfiles::writePng(dir.file("green.png"), 8, 8, SDL_Color{0, 255, 0, 255}));
    Sprite red = res.sprite("red"), green = res.sprite("green");
    r->usePrefetch(
        std::make_unique<PicturePrefetch>(res, std::vector<std::string>{"red", "green"}));
    r->begin(Color::fromBytes(0, 0, 0));
    r->drawSprite(red, {0, 0, 40, 40}, Color::white());
    r->present();
    r->drawSprite(green, {50, 0, 40, 40}, Color::white());
    Image img = frame();
    expectColor(img, 20, 20, 255, 0, 0, 0);
    expectColor(img, 70, 20, 0, 255, 0, 0);
    EXPECT_TRUE(log.lines().empty());
}

// The window drawn in software: the frame goes into the window's own surface as it is, and
// once the window has another size it is scaled to fit, centred on black, with mouse
// positions mapped back into the frame. SDL's dummy video driver has window surfaces too.
TEST(WindowSurfaceRenderer, PresentsTheFrameAndLetterboxesAResizedWindow) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    TempDir dir;
    Log log(false);
    Resources res(dir.str(), &log);
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 40, 60, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        auto r = SdlRenderer::createForWindowSurface(window, res, log);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width(), 40);
        EXPECT_EQ(r->height(), 60);
        auto pixel = [&](int x, int y) {
            SDL_Surface* ws = SDL_GetWindowSurface(window);
            Uint32 v = 0;
            SDL_LockSurface(ws);
            std::memcpy(&v, static_cast<Uint8*>(ws->pixels) + y * ws->pitch + x * 4, 4);
            SDL_UnlockSurface(ws);
            Uint8 cr = 0, cg = 0, cb = 0;
            SDL_GetRGB(v, ws->format, &cr, &cg, &cb);
            return std::array<int, 3>{cr, cg, cb};
        };
        auto draw = [&] {
            r->begin({0, 0, 1, 1});                    // blue
            r->fillRect({0, 0, 20, 60}, {1, 0, 0, 1}); // left half red
            r->present();
        };
        draw();
        EXPECT_TRUE(r->drawsIntoWindow()) << "a plain 32-bit window surface is drawn into";
        EXPECT_EQ(pixel(5, 30), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(pixel(35, 30), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(r->windowToFrame({35, 30}).x, 35);

        // Twice as wide: the frame keeps its size, drawn 40 x 60 in the middle of 80 x 60.
        SDL_SetWindowSize(window, 80, 60);
        draw();
        EXPECT_EQ(r->width(), 40);
        EXPECT_EQ(pixel(5, 30), (std::array<int, 3>{0, 0, 0})) << "black beside the frame";
        EXPECT_EQ(pixel(25, 30), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(pixel(55, 30), (std::array<int, 3>{0, 0, 255}));
        Vec2 inFrame = r->windowToFrame({60, 30});
        EXPECT_FLOAT_EQ(inFrame.x, 40);
        EXPECT_FLOAT_EQ(inFrame.y, 30);
        EXPECT_TRUE(r->presentAgain());
        EXPECT_FALSE(r->drawsIntoWindow());

        // Twice the size both ways: scaled smoothly, so the red and blue halves meet in a
        // blend rather than a step (each letter's edge would show stairs otherwise).
        SDL_SetWindowSize(window, 80, 120);
        draw();
        EXPECT_EQ(pixel(20, 60), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(pixel(60, 60), (std::array<int, 3>{0, 0, 255}));
        bool blended = false;
        for (int x = 38; x <= 41; ++x) {
            auto [cr, cg, cb] = pixel(x, 60);
            blended = blended || (cr > 20 && cr < 235 && cb > 20 && cb < 235);
        }
        EXPECT_TRUE(blended) << "no blend where the halves meet";

        // Back at its size, the frame is the window's surface again and what it held shows.
        SDL_SetWindowSize(window, 40, 60);
        EXPECT_TRUE(r->presentAgain());
        EXPECT_TRUE(r->drawsIntoWindow());
        EXPECT_EQ(pixel(5, 30), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(pixel(35, 30), (std::array<int, 3>{0, 0, 255}));
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A frame drawn into the window's surface must outlive that surface: a size change makes SDL
// free it at the next ask, and the frame, told or not, moves into memory of its own with what
// it holds (the sanitizer build catches a frame left on the freed pixels).
TEST(WindowSurfaceRenderer, AFrameInTheWindowSurvivesTheSurfaceGoing) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    TempDir dir;
    Log log(false);
    Resources res(dir.str(), &log);
    for (bool told : {true, false}) {
        SCOPED_TRACE(told ? "driver told of the resize" : "found at present");
        SDL_Window* window = SDL_CreateWindow("t", 0, 0, 40, 60, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        {
            auto r = SdlRenderer::createForWindowSurface(window, res, log);
            ASSERT_NE(r, nullptr);
            r->begin({0, 1, 0, 1});
            r->present();
            ASSERT_TRUE(r->drawsIntoWindow());
            SDL_SetWindowSize(window, 20, 30);
            if (told) r->windowResized();
            // Half the size: the green frame shown at half scale, then drawn on at its size.
            EXPECT_TRUE(r->presentAgain());
            SDL_Surface* ws = SDL_GetWindowSurface(window);
            ASSERT_NE(ws, nullptr);
            EXPECT_EQ(ws->w, 20);
            Uint32 v = 0;
            std::memcpy(&v, static_cast<Uint8*>(ws->pixels) + 15 * ws->pitch + 10 * 4, 4);
            Uint8 cr = 0, cg = 0, cb = 0;
            SDL_GetRGB(v, ws->format, &cr, &cg, &cb);
            EXPECT_EQ((std::array<int, 3>{cr, cg, cb}), (std::array<int, 3>{0, 255, 0}));
            r->begin({1, 0, 0, 1});
            r->fillRect({0, 0, 40, 60}, {0, 0, 1, 1});
            r->present();
            EXPECT_EQ(r->width(), 40);
            EXPECT_FALSE(r->drawsIntoWindow());
        }
        SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
