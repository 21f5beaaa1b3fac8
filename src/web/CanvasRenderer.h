#pragma once
#include "engine/Renderer.h"
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace eng {

// The browser's drawing backend: a 2D canvas of the page. Pictures are fetched and decoded
// by the page in the background; a frame that shows a picture still on its way is not
// presented (the last whole frame stays, with the game's loading sign after a moment) and is
// drawn once the picture has come; tints are multiplied copies the page keeps per colour, fades are
// the canvas's global alpha; texts use the page's own fonts, laid out by the same shared line
// breaking as on the desktop (TextLayout.h). The game draws into a frame of fixed logical size,
// which the page lays over the viewport, letterboxed.
class CanvasRenderer : public IRenderer {
  public:
    CanvasRenderer(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    // The page gave the frame another size: the next frame is drawn whole at it.
    bool resize(int w, int h) override {
        if (w <= 0 || h <= 0) return false;
        width_ = w;
        height_ = h;
        invalidate();
        return true;
    }
    void begin(Color clear) override;
    // A negative dst.w or dst.h mirrors the picture on that axis.
    void drawSprite(const Sprite& sprite, Rect dst, Color color) override;
    void fillRect(Rect dst, Color color) override;
    void drawText(const std::string& utf8, Rect dst, float fontPx, Color color, Align align,
                  bool bold) override;
    float textWidth(std::string_view run, float fontPx, bool bold) override;
    float lineHeight(float fontPx, bool bold) override;
    void present() override;
    bool picturesReady() override;
    bool savePng(const std::string& path) override;
    // The canvas is taken at once and encoded off the frame; the file is written when its
    // bytes are in, and the share sheet waits for it (WebShareSheet).
    bool capturePng(const std::string& path) override;
    void prepareSprite(const Sprite& sprite, Rect dst) override;

    // True while the last frame could not be shown for want of pictures.
    bool held() const { return held_; }
    // True once a whole frame has been shown.
    bool shownOnce() const { return !shown_.empty(); }
    // True once a held frame shows the loading sign (nothing more to draw until it is whole).
    bool signShown() const { return signShown_; }
    // The page's canvas lost its pixels (resized, or drawn at another resolution): the next
    // frame, or a held one, is drawn whole.
    void invalidate() {
        stale_ = true;
        canvasMatches_ = false;
    }
    void setLoadingSign(Sprite sign) { sign_ = std::move(sign); }
    // Registers pictures for the page to fetch in the background once it is told to, in order.
    void queueBackground(const std::vector<Sprite>& sprites);

    // Registers the pictures ahead of their first draw and has the page start decoding them.
    void prefetch(const std::vector<Sprite>& sprites);
    // Pictures without a single see-through pixel (the build knows): one that covers the whole
    // frame lets the renderer skip everything beneath it.
    void setOpaquePictures(std::unordered_set<std::string> names);

    // A frame is kept as a list of drawing commands until it is presented (or saved), so
    // what an opaque layer hides can be left out, and what the last frame drew already.
    struct Command {
        enum Kind { Clear, Image, Fill, Clip, Line, Unclip } kind;
        int id;    // picture
        Rect rect; // Line: x, y of the line, w = font pixels
        int r, g, b, a;
        int flags; // Line: bold | align << 1
        std::string text;
    };

  private:
    void add(Command c);
    bool covers(Rect dst) const;
    // Notes an opaque command about to be added: one over the whole frame, or a band across
    // its width that with the bands after it covers the frame, hides all that came before.
    void hideUnder(Rect dst);
    void flush();
    int imageId(const Sprite& sprite);
    bool ready(int id);
    void replay();
    void replay(const std::vector<Command>& frame);
    static void drawCommand(const Command& c);
    // Where the new frame differs from the one on the canvas, as a few rectangles; false
    // when that is most of the frame (then it is drawn whole).
    bool changedAreas(const std::vector<Command>& next, std::vector<Rect>& out) const;
    void replayInside(const std::vector<Rect>& areas);
    const std::vector<std::string>& lines(const std::string& utf8, int wrapWidth,
                                          std::size_t maxLines, int px, bool bold);
    int width_;
    int height_;
    std::unordered_map<std::string, int> imageIds_;
    std::unordered_map<std::string, std::vector<std::string>> lineCache_;
    std::unordered_set<std::string> opaque_;
    std::vector<Command> commands_;
    std::size_t firstShown_ = 0;
    // The opaque bands across the frame's width since the first shown command, in order:
    // where none covers the frame alone, a few together can (the title over its sky).
    struct Band {
        std::size_t at;
        float top, bottom;
    };
    std::vector<Band> bands_;
    bool clipped_ = false;    // between a Clip and its Unclip nothing counts as covering
    std::vector<char> ready_; // by picture id: decoded (once in, a picture stays)
    // The last whole frame, from its first shown command, for drawing it again while held.
    std::vector<Command> shown_;
    Sprite sign_;
    bool held_ = false;
    bool stale_ = false;
    bool signShown_ = false;
    bool canvasMatches_ = false; // the canvas shows exactly shown_
    double heldSinceMs_ = 0;
};

} // namespace eng
