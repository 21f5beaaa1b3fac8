#pragma once
#include "engine/Renderer.h"
#include <cstddef>
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;
struct _TTF_Font;

namespace eng {

class Log;
class Resources;

// Decodes pictures on worker threads while the window's renderer is being created, the
// slowest step of a desktop start, so the first frame only has to upload them.
class PicturePrefetch {
  public:
    PicturePrefetch(Resources& resources, const std::vector<std::string>& names);
    ~PicturePrefetch(); // waits for the workers and frees what nobody took
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;
    // The decoded picture of that name, waiting for it if need be, once; null if it was
    // not asked for or did not decode (the caller then loads it as usual). The caller owns
    // the surface.
    SDL_Surface* take(const std::string& name);

  private:
    std::map<std::string, std::future<SDL_Surface*>> pending_;
};

// The SDL2 drawing backend, for the desktop window and for the offscreen frame of headless
// runs. Pictures are loaded once per sprite name; texts are laid out by TextLayout (Japanese
// has no spaces, so lines may break between any two characters), only as many lines as the
// box shows, and the rendered blocks are kept in a bounded cache, so a screen that does not
// change costs no font work.
class SdlRenderer : public IRenderer {
    struct Passkey {
        explicit Passkey() = default;
    };

  public:
    // Draws into the window with an accelerated, vsynced renderer (a software one if the
    // driver offers none). The output size is the window's drawable size in pixels, so
    // create the window with SDL_WINDOW_ALLOW_HIGHDPI to draw at full resolution.
    // Returns nullptr (and logs) if SDL cannot make a renderer for the window.
    static std::unique_ptr<SdlRenderer> createForWindow(SDL_Window* window, Resources& resources,
                                                        Log& log);
    // Draws in software, with no GL at all, straight into the window's own surface while the
    // window keeps the size the frame was made for; once it has another size, into a frame
    // of its own that present() copies into the window scaled to fit and letterboxed.
    // Returns nullptr (and logs) if the window has no surface.
    static std::unique_ptr<SdlRenderer> createForWindowSurface(SDL_Window* window,
                                                               Resources& resources, Log& log);
    // Draws into an RGBA memory frame of w x h pixels. Needs no video driver at all: it
    // works without SDL_Init, as headless runs and tests use it.
    static std::unique_ptr<SdlRenderer> createOffscreen(int w, int h, Resources& resources,
                                                        Log& log);

    SdlRenderer(Passkey, SDL_Window* window, SDL_Renderer* renderer, SDL_Surface* frame,
                Resources& resources, Log& log);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Fixes the drawing size: a resized window shows the same picture letterboxed, and SDL
    // maps mouse positions into this size.
    void setLogicalSize(int w, int h);
    // An offscreen frame takes the new size; pictures and texts are made again for the new
    // renderer as they are drawn. A window's renderer keeps its size.
    bool resize(int w, int h) override;
    int width() const override;
    int height() const override;
    void begin(Color clear) override;
    // A negative dst.w or dst.h mirrors the picture on that axis.
    void drawSprite(const Sprite& sprite, Rect dst, Color color) override;
    void fillRect(Rect dst, Color color) override;
    void drawText(const std::string& utf8, Rect dst, float fontPx, Color color, Align align,
                  bool bold) override;
    float textWidth(std::string_view run, float fontPx, bool bold) override;
    float lineHeight(float fontPx, bool bold) override;
    void present() override;
    // Shows the last presented frame again (the window was just mapped) where the frame is
    // kept in memory; false where it must be drawn anew (the GL renderer's back buffer).
    bool presentAgain();
    // The window changed size: SDL makes it a new surface the next time one is asked for, so
    // a frame drawn in the old one moves into memory of its own first. The driver calls it
    // for every size change; present() checks the size as well.
    void windowResized();
    // True once after a present found the window's surface replaced under the frame (what
    // was drawn is gone): the screen must be drawn again.
    bool takeLostFrame() { return std::exchange(lostFrame_, false); }
    // Whether the frame is the window's own surface now (no copy to present).
    bool drawsIntoWindow() const { return inWindow_; }
    // Where a window position (a mouse event's) falls in the drawn frame's pixels.
    Vec2 windowToFrame(Vec2 windowPos) const;
    // Reads back the frame drawn since begin(). For the window, call it before present():
    // the back buffer's content is undefined after a swap.
    bool savePng(const std::string& path) override;

    // The lines `utf8` breaks into at `width` pixels (no wrapping when width <= 0).
    // Empty if the font cannot be opened.
    std::vector<std::string> wrapLines(const std::string& utf8, float width, float fontPx,
                                       bool bold);
    // Fonts to use; a font that cannot be opened logs one line and its texts draw nothing.
    void setFontPaths(std::string regular, std::string bold);
    std::size_t textCacheSize() const { return textLru_.size(); }
    std::size_t textCacheBytes() const { return textBytes_; }
    // Pictures decoded ahead of the first frame; dropped after the first present.
    void usePrefetch(std::unique_ptr<PicturePrefetch> prefetch) { prefetch_ = std::move(prefetch); }

    static constexpr const char* kRegularFont =
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    static constexpr const char* kBoldFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    // Face 0 of the Noto CJK collections is "Noto Sans CJK JP": the Japanese glyph forms.
    static constexpr long kFontFace = 0;
    static constexpr int kOpenPx = 16; // faces are opened at this size, then set as needed
    static constexpr std::size_t kTextCacheLimit = 256;
    // Pixels of the cached text blocks (4 bytes each). A full news box is about 0.6 MB, so
    // the count alone would let a run of long notices hold 150 MB.
    static constexpr std::size_t kTextCacheBytes = std::size_t{24} << 20;
    static constexpr std::size_t kAdvanceCacheLimit = 8192; // characters per size and weight
    static constexpr std::size_t kAdvanceSizeLimit = 32;    // sizes and weights measured

  private:
    struct TextTexture {
        SDL_Texture* texture = nullptr;
        int w = 0;
        int h = 0;
    };
    using TextEntry = std::pair<std::string, TextTexture>;
    static std::size_t textBlockBytes(const TextTexture& t);

    struct Letterbox {
        float x, y, sx, sy; // the frame's place and scale in the window
    };
    Letterbox letterbox(int windowW, int windowH) const;
    void presentFrame();
    void leaveWindow();
    std::size_t frameBytes() const;
    static bool canShare(const SDL_Surface* windowSurface);
    _TTF_Font* font(int px, bool bold);
    SDL_Texture* spriteTexture(const Sprite& sprite);
    // Offscreen only: the picture already scaled to w x h and multiplied by the colour, run-
    // length encoded, so a draw copies its opaque runs, skips its clear ones and blends only
    // the soft edges.
    SDL_Surface* preparedSurface(const Sprite& sprite, int w, int h, Color color);
    SDL_Surface* sourceSurface(const Sprite& sprite);
    const TextTexture* textTexture(const std::string& utf8, int wrapWidth, int maxLines, int px,
                                   bool bold, Align align);
    void clearTextCache();
    void closeFonts();

    SDL_Window* window_;     // null offscreen
    SDL_Renderer* renderer_; // owned
    SDL_Surface* frame_;     // owned; the frame drawn in software, null for the GL window
    // The window's frame is a surface over borrowed pixels: the window surface's while
    // inWindow_, else ownPixels_ (same size, format and pitch).
    bool inWindow_ = false;
    bool lostFrame_ = false;
    std::vector<std::uint8_t> ownPixels_;
    std::uint32_t sourceFormat_ = 0; // decoded pictures: the frame's channel layout, with alpha
    Resources* resources_;
    Log* log_;
    bool ttfReady_ = false;
    std::unique_ptr<PicturePrefetch> prefetch_;
    std::string fontPaths_[2] = {kRegularFont, kBoldFont};
    struct Face {
        _TTF_Font* font = nullptr;
        int px = 0;          // the size it is set to now
        bool failed = false; // could not be opened: not tried again until new paths
    };
    Face faces_[2]; // regular, bold
    std::set<std::string> missingFonts_;
    std::set<int> badSizes_; // sizes the font engine refused, logged once each
    // Per size and weight: the advance of each character measured so far (key: its UTF-8 bytes).
    std::map<std::pair<int, bool>, std::unordered_map<std::uint32_t, float>> advances_;
    std::unordered_map<std::string, SDL_Texture*> sprites_; // null entries: failed to load
    struct Prepared {
        SDL_Surface* surface;
        std::uint64_t lastUse;
    };
    std::unordered_map<std::string, Prepared> prepared_;      // key: name, size, colour
    std::list<std::pair<std::string, SDL_Surface*>> sources_; // decoded pictures, newest first
    std::set<std::string> sourcesUsed_;                       // since the last present
    std::uint64_t drawCounter_ = 0;
    // Rendered texts, most recently used first; white, tinted at draw time.
    std::list<TextEntry> textLru_;
    std::unordered_map<std::string, std::list<TextEntry>::iterator> textIndex_;
    std::size_t textBytes_ = 0; // sum of the cached blocks' pixel bytes
    int logicalW_ = 0;
    int logicalH_ = 0;
};

} // namespace eng
