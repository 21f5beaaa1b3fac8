#pragma once
#include "engine/Math.h"
#include "engine/Sprite.h"
#include "engine/TextLayout.h"
#include <string>
#include <string_view>

namespace eng {

// What the world needs to draw a frame. The SDL backend implements it for the window and
// for the offscreen frame of headless runs; a browser backend can implement it too.
// All rectangles are in output pixels with the origin at the top left.
class IRenderer {
  public:
    virtual ~IRenderer() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Takes a frame of another size for the frames to come (a viewport that changed shape).
    // False where the output size is not the game's to choose (a window); nothing changes.
    virtual bool resize(int /*w*/, int /*h*/) { return false; }
    virtual void begin(Color clear) = 0;
    // Draws a picture stretched over dst, tinted and faded by color. flipX mirrors it.
    virtual void drawSprite(const Sprite& sprite, Rect dst, Color color) = 0;
    virtual void fillRect(Rect dst, Color color) = 0;
    enum class Align { Left, Center, Right };
    // Draws text wrapped to dst's width, vertically centred in dst, never outside dst: the
    // lines are laid out by layoutLines() (TextLayout.h) with as many lines as dst's height
    // holds (at least one), the last cut with "…" when the text goes on. fontPx is in
    // output pixels.
    virtual void drawText(const std::string& utf8, Rect dst, float fontPx, Color color, Align align,
                          bool bold) = 0;
    // Width in output pixels of one unwrapped run of text at fontPx.
    virtual float textWidth(std::string_view run, float fontPx, bool bold) = 0;
    // The distance from one line to the next at fontPx; 0 if the font cannot be used (then
    // nothing is drawn).
    virtual float lineHeight(float fontPx, bool bold) = 0;

    // The measuring of one font size, for layoutLines() and fitText().
    FontMeasure fontMeasure(float fontPx, bool bold) {
        FontMeasure m;
        m.lineHeight = lineHeight(fontPx, bold);
        if (m.lineHeight > 0)
            m.measure = [this, fontPx, bold](std::string_view run) {
                return textWidth(run, fontPx, bold);
            };
        return m;
    }
    // Height in output pixels that the text takes when wrapped to `width`, counting no more
    // lines than the tallest frame holds.
    float measureTextHeight(const std::string& utf8, float width, float fontPx, bool bold) {
        FontMeasure m = fontMeasure(fontPx, bold);
        if (!m.measure) return 0;
        TextLines t =
            layoutLines(utf8, width, linesInHeight(kTallestText, m.lineHeight), m.measure);
        return static_cast<float>(t.lines.size()) * m.lineHeight;
    }
    virtual void present() = 0;
    // False while a picture of the frame drawn since begin() is still on its way (a backend
    // that has pictures fetched and decoded in the background, like the browser's): such a
    // frame is neither shown nor captured. Backends that read their files at once always
    // have every picture.
    virtual bool picturesReady() { return true; }
    // Writes the last drawn frame to a PNG. Returns false on failure.
    virtual bool savePng(const std::string& path) = 0;
    // The same for a picture the game reads later (a screenshot it shares): a backend may
    // finish writing the file after this returns, as long as whatever reads it through the
    // platform waits for it. Returns false when the frame cannot be taken.
    virtual bool capturePng(const std::string& path) { return savePng(path); }
    // The picture will soon be drawn over a rectangle of dst's size, on a screen that comes
    // whole at once: a backend that keeps pictures scaled to the size they are drawn at may
    // make that copy now, a little at a time between frames, instead of scaling the picture
    // in that screen's first frame.
    virtual void prepareSprite(const Sprite& /*sprite*/, Rect /*dst*/) {}
};

} // namespace eng
