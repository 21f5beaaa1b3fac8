#pragma once
#include "platform/Math.h"
#include "platform/Sprite.h"
#include <string>

namespace eng {

// What the world needs to draw a frame. The SDL backend implements it for the window and
// for the offscreen frame of headless runs; a browser backend can implement it too.
// All rectangles are in output pixels with the origin at the top left.
class IRenderer {
  public:
    virtual ~IRenderer() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void begin(Color clear) = 0;
    // Draws a picture stretched over dst, tinted and faded by color. flipX mirrors it.
    virtual void drawSprite(const Sprite& sprite, Rect dst, Color color) = 0;
    virtual void fillRect(Rect dst, Color color) = 0;
    enum class Align { Left, Center, Right };
    // Draws text wrapped to dst's width, vertically centred in dst. fontPx is in output pixels.
    virtual void drawText(const std::string& utf8, Rect dst, float fontPx, Color color, Align align,
                          bool bold) = 0;
    // Height in output pixels that the text takes when wrapped to `width`.
    virtual float measureTextHeight(const std::string& utf8, float width, float fontPx,
                                    bool bold) = 0;
    virtual void present() = 0;
    // Writes the last drawn frame to a PNG. Returns false on failure.
    virtual bool savePng(const std::string& path) = 0;
};

} // namespace eng
