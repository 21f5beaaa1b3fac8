#include "web/CanvasRenderer.h"
#include "engine/ChangedAreas.h"
#include "engine/TextLayout.h"
#include <algorithm>
#include <cmath>
#include <emscripten.h>

// clang-format off
EM_JS(void, js_image_register, (int id, const char* url), {
    webPlatform.imageRegister(id, UTF8ToString(url));
});
EM_JS(void, js_prefetch, (int id), { webPlatform.prefetchIds([id]); });
EM_JS(void, js_background, (int id), { webPlatform.backgroundIds([id]); });
EM_JS(int, js_image_ready, (int id), { return webPlatform.imageReady(id) ? 1 : 0; });
EM_JS(void, js_prepare_copy, (int id, float w, float h), { webPlatform.prepareCopy(id, w, h); });
EM_JS(void, js_begin, (int r, int g, int b, int a), { webPlatform.begin(r, g, b, a); });
EM_JS(void, js_begin_covered, (), { webPlatform.beginCovered(); });
EM_JS(void, js_begin_inside, (), { webPlatform.beginInside(); });
EM_JS(void, js_inside_area, (float x, float y, float w, float h), {
    webPlatform.insideArea(x, y, w, h);
});
EM_JS(void, js_draw_image, (int id, float x, float y, float w, float h, int r, int g, int b, int a), {
    webPlatform.drawImage(id, x, y, w, h, r, g, b, a);
});
EM_JS(void, js_fill_rect, (float x, float y, float w, float h, int r, int g, int b, int a), {
    webPlatform.fillRect(x, y, w, h, r, g, b, a);
});
EM_JS(double, js_text_width, (const char* text, int px, int bold), {
    return webPlatform.textWidth(UTF8ToString(text), px, !!bold);
});
EM_JS(void, js_text_clip, (float x, float y, float w, float h), { webPlatform.textClip(x, y, w, h); });
EM_JS(void, js_text_unclip, (), { webPlatform.textUnclip(); });
EM_JS(void, js_draw_text_line, (const char* text, float x, float y, int px, int bold, int align,
                                int r, int g, int b, int a), {
    webPlatform.drawTextLine(UTF8ToString(text), x, y, px, !!bold, align, r, g, b, a);
});
EM_JS(void, js_present, (), { webPlatform.present(); });
// A test switch: each frame drawn only where it changed is drawn whole a second time, on a
// canvas of the page's own, and the two are compared (web/platform/canvas.js).
EM_JS(int, js_checking_parts, (), { return webPlatform.checkParts ? 1 : 0; });
EM_JS(void, js_check_begin, (int pictures), { webPlatform.checkBegin(pictures); });
EM_JS(void, js_check_end, (), { webPlatform.checkEnd(); });
EM_JS(int, js_save_frame, (const char* path), {
    try {
        FS.writeFile(UTF8ToString(path), webPlatform.framePng());
        return 1;
    } catch (e) {
        return 0;
    }
});
// Falls back on the synchronous PNG where the browser has no toBlob.
EM_JS(int, js_capture_frame, (const char* path), {
    var p = UTF8ToString(path);
    var write = function(bytes) { FS.writeFile(p, bytes); };
    if (webPlatform.captureFrame(p, write)) return 1;
    try {
        write(webPlatform.framePng());
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

namespace eng {

namespace {

int toByte(float v) {
    return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

constexpr std::size_t kLineCacheLimit = 1024;
// How long a screen may wait for its pictures before the loading sign shows over the old one.
constexpr double kMomentMs = 400;

} // namespace

// The line skip of the Noto CJK faces the desktop draws with, so texts take the same room.
float CanvasRenderer::lineHeight(float fontPx, bool /*bold*/) {
    return std::round(static_cast<float>(std::max(1, static_cast<int>(std::lround(fontPx)))) *
                      1.448f);
}

float CanvasRenderer::textWidth(std::string_view run, float fontPx, bool bold) {
    if (run.empty()) return 0;
    int px = std::max(1, static_cast<int>(std::lround(fontPx)));
    std::string text(run);
    return static_cast<float>(js_text_width(text.c_str(), px, bold ? 1 : 0));
}

int CanvasRenderer::imageId(const Sprite& sprite) {
    auto it = imageIds_.find(sprite->name);
    if (it != imageIds_.end()) return it->second;
    int id = static_cast<int>(imageIds_.size());
    imageIds_.emplace(sprite->name, id);
    js_image_register(id, sprite->path.c_str());
    return id;
}

void CanvasRenderer::prefetch(const std::vector<Sprite>& sprites) {
    for (const Sprite& s : sprites)
        if (s) js_prefetch(imageId(s));
}

void CanvasRenderer::queueBackground(const std::vector<Sprite>& sprites) {
    for (const Sprite& s : sprites)
        if (s) js_background(imageId(s));
}

void CanvasRenderer::prepareSprite(const Sprite& sprite, Rect dst) {
    if (sprite && dst.w > 0 && dst.h > 0) js_prepare_copy(imageId(sprite), dst.w, dst.h);
}

bool CanvasRenderer::ready(int id) {
    auto at = static_cast<std::size_t>(id);
    if (at >= ready_.size()) ready_.resize(at + 1, 0);
    if (!ready_[at] && js_image_ready(id)) ready_[at] = 1;
    return ready_[at] != 0;
}

// Asks the page for every picture of the frame (those it shows first, then those covered,
// which show once the layer above goes), so all of them are on their way.
bool CanvasRenderer::picturesReady() {
    bool whole = true;
    for (std::size_t i = firstShown_; i < commands_.size(); ++i)
        if (commands_[i].kind == Command::Image && !ready(commands_[i].id)) whole = false;
    for (std::size_t i = 0; i < firstShown_; ++i)
        if (commands_[i].kind == Command::Image) ready(commands_[i].id);
    return whole;
}

void CanvasRenderer::setOpaquePictures(std::unordered_set<std::string> names) {
    opaque_ = std::move(names);
}

// A layer counts as reaching an edge of the frame only where it does to a rounding's width:
// one half a pixel short leaves that row of what lies under it showing through.
constexpr float kReach = 1.0f / 64;

bool CanvasRenderer::covers(Rect dst) const {
    return dst.w > 0 && dst.h > 0 && dst.x <= kReach && dst.y <= kReach &&
           dst.x + dst.w >= static_cast<float>(width_) - kReach &&
           dst.y + dst.h >= static_cast<float>(height_) - kReach;
}

void CanvasRenderer::add(Command c) {
    if (c.kind == Command::Clip) clipped_ = true;
    if (c.kind == Command::Unclip) clipped_ = false;
    commands_.push_back(std::move(c));
}

void CanvasRenderer::hideUnder(Rect dst) {
    if (clipped_) return;
    const auto w = static_cast<float>(width_), h = static_cast<float>(height_);
    if (dst.w <= 0 || dst.h <= 0 || dst.x > kReach || dst.x + dst.w < w - kReach) return;
    if (covers(dst)) {
        firstShown_ = commands_.size();
        bands_.clear();
        return;
    }
    // A band's edge rows may be drawn part-covered (a scaled picture's smoothed edge), so two
    // bands count as joined only where they overlap by two pixels or more.
    constexpr float kEdge = 1.0f;
    float top = dst.y <= kReach ? 0 : dst.y + kEdge;
    float bottom = dst.y + dst.h >= h - kReach ? h : dst.y + dst.h - kEdge;
    bands_.push_back({commands_.size(), top, bottom});
    // The newest bands first: the fewest that cover the frame hide the most under them.
    std::vector<std::pair<float, float>> spans;
    for (std::size_t i = bands_.size(); i-- > 0;) {
        spans.emplace_back(bands_[i].top, bands_[i].bottom);
        std::sort(spans.begin(), spans.end());
        float reached = 0;
        for (const auto& [from, to] : spans) {
            if (from > reached) break;
            reached = std::max(reached, to);
        }
        if (reached >= h) {
            firstShown_ = bands_[i].at;
            bands_.erase(bands_.begin(), bands_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void CanvasRenderer::begin(Color clear) {
    commands_.clear();
    add({Command::Clear,
         0,
         {},
         toByte(clear.r),
         toByte(clear.g),
         toByte(clear.b),
         toByte(clear.a),
         0,
         {}});
    firstShown_ = 0;
    bands_.clear();
    clipped_ = false;
}

void CanvasRenderer::drawSprite(const Sprite& sprite, Rect dst, Color color) {
    if (!sprite || color.a <= 0) return;
    Command c{Command::Image,
              imageId(sprite),
              dst,
              toByte(color.r),
              toByte(color.g),
              toByte(color.b),
              toByte(color.a),
              0,
              {}};
    // An opaque picture over the whole frame hides everything drawn before it.
    if (c.a == 255 && opaque_.count(sprite->name)) hideUnder(dst);
    add(std::move(c));
}

void CanvasRenderer::fillRect(Rect dst, Color color) {
    if (color.a <= 0 || dst.w <= 0 || dst.h <= 0) return;
    Command c{Command::Fill,   0, dst, toByte(color.r), toByte(color.g), toByte(color.b),
              toByte(color.a), 0, {}};
    if (c.a == 255) hideUnder(dst);
    add(std::move(c));
}

void CanvasRenderer::flush() {
    if (commands_.empty()) return;
    // What an opaque layer covers is never drawn: screens lie over the ones they opened, and
    // a canvas without a GPU would otherwise paint each full-screen background in turn.
    // A test's check draws the frame again with nothing left out, to hold both ways of
    // saving work to the same pixels.
    const bool checking = js_checking_parts() != 0;
    std::vector<Command> everything;
    if (checking && firstShown_ > 0) everything = commands_;
    std::vector<Command> next(
        std::make_move_iterator(commands_.begin() + static_cast<std::ptrdiff_t>(firstShown_)),
        std::make_move_iterator(commands_.end()));
    commands_.clear();
    firstShown_ = 0;
    bands_.clear();
    // Only what changed is drawn again: where the canvas has no GPU, drawing its pixels
    // costs a slow phone more than anything else the game does in a frame.
    std::vector<Rect> areas;
    bool part = canvasMatches_ && changedAreas(next, areas);
    shown_ = std::move(next);
    canvasMatches_ = true;
    if (!part)
        replay();
    else if (!areas.empty())
        replayInside(areas);
    else
        js_begin_covered(); // the same frame: nothing to draw
    if (checking && (part || !everything.empty())) {
        int pictures = 0;
        for (const Command& c : shown_)
            pictures += c.kind == Command::Image ? 1 : 0;
        js_check_begin(pictures);
        replay(everything.empty() ? shown_ : everything);
        js_check_end();
    }
}

namespace {

bool sameCommand(const CanvasRenderer::Command& a, const CanvasRenderer::Command& b) {
    return a.kind == b.kind && a.id == b.id && a.rect.x == b.rect.x && a.rect.y == b.rect.y &&
           a.rect.w == b.rect.w && a.rect.h == b.rect.h && a.r == b.r && a.g == b.g && a.b == b.b &&
           a.a == b.a && a.flags == b.flags && a.text == b.text;
}

// What a command may touch, a little wider for the rounding and smoothing of its edges.
// Texts: the box their clip gives them.
Rect reach(Rect r) {
    float x0 = std::min(r.x, r.x + r.w), x1 = std::max(r.x, r.x + r.w);
    float y0 = std::min(r.y, r.y + r.h), y1 = std::max(r.y, r.y + r.h);
    x0 = std::floor(x0) - 2;
    y0 = std::floor(y0) - 2;
    return {x0, y0, std::ceil(x1) + 2 - x0, std::ceil(y1) + 2 - y0};
}

// Commands put in or taken out between two frames beyond which they are taken for
// different screens (redrawn whole, or between the first and last change).
constexpr std::size_t kMostEdits = 96;

bool overlaps(Rect a, Rect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The reach of each command of a frame (a text line and its clip's end: their clip's box).
std::vector<Rect> reaches(const std::vector<CanvasRenderer::Command>& list, Rect whole) {
    std::vector<Rect> out;
    out.reserve(list.size());
    Rect clip = whole;
    for (const auto& c : list) {
        switch (c.kind) {
        case CanvasRenderer::Command::Clear:
            out.push_back(whole);
            break;
        case CanvasRenderer::Command::Clip:
            clip = reach(c.rect);
            out.push_back(clip);
            break;
        case CanvasRenderer::Command::Line:
        case CanvasRenderer::Command::Unclip:
            out.push_back(clip);
            break;
        default:
            out.push_back(reach(c.rect));
        }
    }
    return out;
}

} // namespace

// The frames of a screen differ from one to the next in a few places (a stone turning, a
// button pressed): the commands both frames share at their start and at their end are
// drawn already, so only what lies between counts.
bool CanvasRenderer::changedAreas(const std::vector<Command>& next, std::vector<Rect>& out) const {
    const std::vector<Command>& old = shown_;
    std::size_t n = std::min(old.size(), next.size());
    std::size_t head = 0;
    while (head < n && sameCommand(old[head], next[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < n - head && sameCommand(old[old.size() - 1 - tail], next[next.size() - 1 - tail]))
        ++tail;
    Rect whole{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
    ChangedAreas changed;
    // Inside the frame: what a command's edge reaches past it is never drawn.
    auto add = [&](Rect r) {
        float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
        float x1 = std::min(r.x + r.w, whole.w), y1 = std::min(r.y + r.h, whole.h);
        if (x1 > x0 && y1 > y0) changed.add({x0, y0, x1 - x0, y1 - y0});
    };
    if (old.size() == next.size()) {
        // The same commands with some of them changed (stones turning, the score counting):
        // only where those drew and now draw. A command that did not change draws the same
        // pixels in the same order, so the rest of the canvas stays right; a changed clip
        // covers the texts inside it, old place and new.
        std::vector<Rect> atOld = reaches(old, whole), atNext = reaches(next, whole);
        for (std::size_t i = head; i + tail < next.size(); ++i) {
            if (sameCommand(old[i], next[i])) continue;
            if (old[i].kind == Command::Clear || next[i].kind == Command::Clear) return false;
            add(atOld[i]);
            add(atNext[i]);
        }
    } else {
        // Commands put in or taken out (the marks of the legal moves come and go): only
        // where those drew or now draw, as everything between them draws as before. Where
        // the lists differ in too much for that, all that lies between their shared start
        // and end.
        std::size_t oldMiddle = old.size() - head - tail, nextMiddle = next.size() - head - tail;
        std::vector<std::size_t> takenOut, putIn;
        bool edits = listEdits(
            oldMiddle, nextMiddle,
            [&](std::size_t i, std::size_t j) {
                return sameCommand(old[head + i], next[head + j]);
            },
            kMostEdits, takenOut, putIn);
        if (!edits) {
            takenOut.resize(oldMiddle);
            putIn.resize(nextMiddle);
            for (std::size_t i = 0; i < oldMiddle; ++i)
                takenOut[i] = i;
            for (std::size_t j = 0; j < nextMiddle; ++j)
                putIn[j] = j;
        }
        for (auto [list, items] : {std::pair{&old, &takenOut}, std::pair{&next, &putIn}}) {
            std::vector<Rect> at = reaches(*list, whole);
            for (std::size_t i : *items) {
                if ((*list)[head + i].kind == Command::Clear) return false;
                add(at[head + i]);
            }
        }
    }
    out = changed.rects();
    return changed.area() < 0.5f * whole.w * whole.h;
}

// Draws one command of a frame other than its clearing, which each way of drawing a frame
// does its own way.
void CanvasRenderer::drawCommand(const Command& c) {
    switch (c.kind) {
    case Command::Clear:
        break;
    case Command::Image:
        js_draw_image(c.id, c.rect.x, c.rect.y, c.rect.w, c.rect.h, c.r, c.g, c.b, c.a);
        break;
    case Command::Fill:
        js_fill_rect(c.rect.x, c.rect.y, c.rect.w, c.rect.h, c.r, c.g, c.b, c.a);
        break;
    case Command::Clip:
        js_text_clip(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
        break;
    case Command::Line:
        js_draw_text_line(c.text.c_str(), c.rect.x, c.rect.y, static_cast<int>(c.rect.w),
                          c.flags & 1, c.flags >> 1, c.r, c.g, c.b, c.a);
        break;
    case Command::Unclip:
        js_text_unclip();
        break;
    }
}

// Each area is drawn on its own, clipped to its rectangle alone: the canvas fills a plain
// rectangular clip fast, while a clip of several rectangles costs it several times more for
// each pixel. Where areas overlap, the overlap is drawn again whole, with the same result.
void CanvasRenderer::replayInside(const std::vector<Rect>& areas) {
    js_begin_inside();
    Rect whole{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
    std::vector<Rect> at = reaches(shown_, whole);
    for (const Rect& area : areas) {
        js_inside_area(area.x, area.y, area.w, area.h);
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            const Command& c = shown_[i];
            if (!overlaps(area, at[i])) continue;
            if (c.kind == Command::Clear) {
                // Inside the frame only; what is see-through over the page is black.
                if (c.a > 0)
                    js_fill_rect(0, 0, whole.w, whole.h, c.r, c.g, c.b, 255);
                else
                    js_fill_rect(0, 0, whole.w, whole.h, 0, 0, 0, 255);
            } else {
                drawCommand(c);
            }
        }
    }
}

void CanvasRenderer::replay() {
    replay(shown_);
}

void CanvasRenderer::replay(const std::vector<Command>& frame) {
    // A frame whose first command is not its clearing starts with an opaque layer over the
    // whole frame (every picture of a shown frame has come), so nothing old shows through.
    if (!frame.empty() && frame.front().kind != Command::Clear) js_begin_covered();
    for (const Command& c : frame) {
        if (c.kind == Command::Clear)
            js_begin(c.r, c.g, c.b, c.a);
        else
            drawCommand(c);
    }
}

const std::vector<std::string>& CanvasRenderer::lines(const std::string& utf8, int wrapWidth,
                                                      std::size_t maxLines, int px, bool bold) {
    std::string key = utf8;
    key += '\x1f';
    key += std::to_string(wrapWidth) + ',' + std::to_string(maxLines) + ',' + std::to_string(px) +
           (bold ? "b" : "r");
    if (auto it = lineCache_.find(key); it != lineCache_.end()) return it->second;
    if (lineCache_.size() >= kLineCacheLimit) lineCache_.clear();
    FontMeasure m = fontMeasure(static_cast<float>(px), bold);
    std::vector<std::string> out =
        layoutLines(utf8, static_cast<float>(wrapWidth), maxLines, m.measure).lines;
    return lineCache_.emplace(std::move(key), std::move(out)).first->second;
}

void CanvasRenderer::drawText(const std::string& utf8, Rect dst, float fontPx, Color color,
                              Align align, bool bold) {
    if (utf8.empty() || color.a <= 0 || !(dst.w >= 1) || !(dst.h > 0)) return;
    int px = std::max(1, static_cast<int>(std::lround(fontPx)));
    int wrapWidth = static_cast<int>(std::floor(dst.w + 0.01f));
    float skip = lineHeight(static_cast<float>(px), bold);
    std::size_t maxLines = std::min<std::size_t>(linesInHeight(dst.h, skip), 1 << 14);
    if (maxLines == 0) return;
    const std::vector<std::string>& ls = lines(utf8, wrapWidth, maxLines, px, bold);
    float top = dst.y + (dst.h - skip * static_cast<float>(ls.size())) * 0.5f;
    float x = align == Align::Left     ? dst.x
              : align == Align::Center ? dst.x + dst.w * 0.5f
                                       : dst.x + dst.w;
    int a = align == Align::Left ? 0 : align == Align::Center ? 1 : 2;
    // The lines already fit the box; the clip also keeps a single line taller than a low box
    // and a glyph's overhang inside it, as on the desktop.
    add({Command::Clip, 0, dst, 0, 0, 0, 0, 0, {}});
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].empty()) continue;
        float y = top + skip * (static_cast<float>(i) + 0.5f);
        add({Command::Line, 0, Rect{x, y, static_cast<float>(px), 0}, toByte(color.r),
             toByte(color.g), toByte(color.b), toByte(color.a), (bold ? 1 : 0) | (a << 1), ls[i]});
    }
    add({Command::Unclip, 0, {}, 0, 0, 0, 0, 0, {}});
}

void CanvasRenderer::present() {
    if (!picturesReady()) {
        // The screen that is on stays as it was until the new one can show whole.
        double now = emscripten_get_now();
        if (!held_) heldSinceMs_ = now;
        held_ = true;
        commands_.clear();
        firstShown_ = 0;
        bands_.clear();
        bool sign = !shown_.empty() && now - heldSinceMs_ >= kMomentMs && sign_;
        if (sign && !signShown_) {
            signShown_ = true;
            stale_ = true;
        }
        if (stale_ && !shown_.empty()) {
            stale_ = false;
            replay();
            canvasMatches_ = true;
            if (signShown_ && ready(imageId(sign_))) {
                // At its size on a 640 px wide screen, where the title shows it (over its start
                // button).
                float scale = static_cast<float>(width_) / 640.0f;
                float w = static_cast<float>(sign_->width) * scale;
                float h = static_cast<float>(sign_->height) * scale;
                canvasMatches_ = false; // the sign is not part of the frame
                js_draw_image(imageId(sign_), (static_cast<float>(width_) - w) * 0.5f,
                              static_cast<float>(height_) * 0.82f - h * 0.5f, w, h, 255, 255, 255,
                              255);
            }
            js_present();
        }
        return;
    }
    held_ = false;
    signShown_ = false;
    stale_ = false;
    flush();
    js_present();
}

bool CanvasRenderer::savePng(const std::string& path) {
    flush();
    return js_save_frame(path.c_str()) != 0;
}

bool CanvasRenderer::capturePng(const std::string& path) {
    flush();
    return js_capture_frame(path.c_str()) != 0;
}

} // namespace eng
