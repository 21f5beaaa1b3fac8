#include "desktop/SdlRenderer.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <vector>

namespace eng {

namespace {

Uint8 toByte(float v) {
    return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A cache key for a text and how it is laid out. A long text (a server can send a
// megabyte) is keyed by its length, its start and a hash of the whole, so keys stay small.
std::string textKey(const std::string& utf8, std::initializer_list<int> params) {
    std::string key;
    if (utf8.size() <= 512) {
        key = utf8;
    } else {
        key.assign(utf8, 0, 256);
        key += '\x1e';
        key += std::to_string(utf8.size());
        key += ':';
        key += std::to_string(std::hash<std::string>{}(utf8));
    }
    key += '\x1f';
    for (int v : params) {
        key += std::to_string(v);
        key += ',';
    }
    return key;
}

} // namespace

std::size_t SdlRenderer::textBlockBytes(const TextTexture& t) {
    return t.texture ? static_cast<std::size_t>(t.w) * static_cast<std::size_t>(t.h) * 4 : 0;
}

PicturePrefetch::PicturePrefetch(Resources& resources, const std::vector<std::string>& names) {
    // Once here, so the workers never race to set up the PNG decoder.
    IMG_Init(IMG_INIT_PNG);
    for (const std::string& name : names) {
        Sprite sprite = resources.sprite(name);
        if (!sprite || pending_.count(name)) continue;
        try {
            pending_.emplace(name, std::async(std::launch::async, [path = sprite->path] {
                                 return IMG_Load(path.c_str());
                             }));
        } catch (const std::system_error&) {
            break; // no thread to spare: the first frame decodes the rest itself
        }
    }
}

PicturePrefetch::~PicturePrefetch() {
    for (auto& [name, f] : pending_)
        if (SDL_Surface* s = f.get()) SDL_FreeSurface(s);
}

SDL_Surface* PicturePrefetch::take(const std::string& name) {
    auto it = pending_.find(name);
    if (it == pending_.end()) return nullptr;
    SDL_Surface* s = it->second.get();
    pending_.erase(it);
    return s;
}

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window, Resources& resources,
                                                          Log& log) {
    if (!window) return nullptr;
    // Set before any texture exists: pictures are scaled to the screen and must stay smooth.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Renderer* r =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r) {
        log.line(std::string("No accelerated renderer, drawing in software: ") + SDL_GetError());
        r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!r) {
        log.line(std::string("Cannot create a renderer: ") + SDL_GetError());
        return nullptr;
    }
    return std::make_unique<SdlRenderer>(Passkey{}, window, r, nullptr, resources, log);
}

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindowSurface(SDL_Window* window,
                                                                 Resources& resources, Log& log) {
    if (!window) return nullptr;
    // The window's surface must be SDL's plain framebuffer (X11 shared memory and the like):
    // by default SDL would back it with a GL texture where it thinks that faster, which is
    // just what drawing in software is here to avoid.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* ws = SDL_GetWindowSurface(window);
    if (!ws) {
        log.line(std::string("The window has no surface to draw into: ") + SDL_GetError());
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Drawing straight into the window's surface spares a second frame in memory (3 MB) and
    // the copy into it at every present. A window surface of another kind gets a frame of its
    // own, with the window's channel layout plus alpha, so the copy to the window is a plain
    // one.
    const bool share = canShare(ws);
    std::vector<std::uint8_t> own;
    void* pixels = ws->pixels;
    int pitch = ws->pitch;
    std::uint32_t format = ws->format->format;
    if (!share) {
        pitch = ws->w * 4;
        format = SDL_PIXELFORMAT_ARGB8888;
        own.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(ws->h), 0);
        pixels = own.data();
    }
    SDL_Surface* frame =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, ws->w, ws->h, 32, pitch, format);
    if (!frame) {
        log.line(std::string("Cannot create the window's frame: ") + SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(frame);
    if (!r) {
        log.line(std::string("Cannot create the software renderer: ") + SDL_GetError());
        SDL_FreeSurface(frame);
        return nullptr;
    }
    auto result = std::make_unique<SdlRenderer>(Passkey{}, window, r, frame, resources, log);
    result->inWindow_ = share;
    result->ownPixels_ = std::move(own); // the buffer moves with it: the frame's pixels stay
    return result;
}

bool SdlRenderer::canShare(const SDL_Surface* ws) {
    if (!ws || !ws->pixels || SDL_MUSTLOCK(ws)) return false;
    switch (ws->format->format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_ABGR8888:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int w, int h, Resources& resources,
                                                          Log& log) {
    if (w <= 0 || h <= 0 || w > kLargestScreenSide || h > kLargestScreenSide) {
        log.line("Bad offscreen frame size " + std::to_string(w) + "x" + std::to_string(h));
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!frame) {
        log.line(std::string("Cannot create the offscreen frame: ") + SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(frame);
    if (!r) {
        log.line(std::string("Cannot create the offscreen renderer: ") + SDL_GetError());
        SDL_FreeSurface(frame);
        return nullptr;
    }
    return std::make_unique<SdlRenderer>(Passkey{}, nullptr, r, frame, resources, log);
}

SdlRenderer::SdlRenderer(Passkey, SDL_Window* window, SDL_Renderer* renderer, SDL_Surface* frame,
                         Resources& resources, Log& log)
    : window_(window), renderer_(renderer), frame_(frame), resources_(&resources), log_(&log) {
    if (frame_) {
        // Pictures keep their alpha in the frame's channel order, which blits fastest; a
        // window surface has no alpha of its own.
        std::uint32_t f = frame_->format->format;
        sourceFormat_ = frame_->format->Amask != 0
                            ? f
                            : static_cast<std::uint32_t>(f == SDL_PIXELFORMAT_BGR888
                                                             ? SDL_PIXELFORMAT_ABGR8888
                                                             : SDL_PIXELFORMAT_ARGB8888);
    }
    IMG_Init(IMG_INIT_PNG);
    if (TTF_Init() == 0)
        ttfReady_ = true;
    else
        log_->line(std::string("Cannot start the font engine, texts are not drawn: ") +
                   TTF_GetError());
}

SdlRenderer::~SdlRenderer() {
    clearTextCache();
    for (auto& [name, t] : sprites_)
        if (t) SDL_DestroyTexture(t);
    closeFonts();
    for (auto& [k, v] : prepared_)
        SDL_FreeSurface(v.surface);
    for (auto& [k, surf] : sources_)
        SDL_FreeSurface(surf);
    SDL_DestroyRenderer(renderer_);
    if (frame_) SDL_FreeSurface(frame_);
    // TTF_Init counts its callers, so this leaves fonts of other users alone.
    if (ttfReady_) TTF_Quit();
}

void SdlRenderer::setLogicalSize(int w, int h) {
    if (frame_ || w <= 0 || h <= 0) return;
    if (SDL_RenderSetLogicalSize(renderer_, w, h) == 0) {
        logicalW_ = w;
        logicalH_ = h;
    }
}

bool SdlRenderer::resize(int w, int h) {
    if (window_ || !frame_ || w <= 0 || h <= 0 || w > kLargestScreenSide || h > kLargestScreenSide)
        return false;
    if (w == frame_->w && h == frame_->h) return true;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!frame) return false;
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(frame);
    if (!r) {
        SDL_FreeSurface(frame);
        return false;
    }
    // Textures belong to the renderer they were made for.
    clearTextCache();
    for (auto& [name, t] : sprites_)
        if (t) SDL_DestroyTexture(t);
    sprites_.clear();
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(frame_);
    renderer_ = r;
    frame_ = frame;
    return true;
}

int SdlRenderer::width() const {
    if (frame_) return frame_->w;
    if (logicalW_ > 0) return logicalW_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return w;
}

int SdlRenderer::height() const {
    if (frame_) return frame_->h;
    if (logicalH_ > 0) return logicalH_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return h;
}

void SdlRenderer::begin(Color clear) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, toByte(clear.r), toByte(clear.g), toByte(clear.b),
                           toByte(clear.a));
    SDL_RenderClear(renderer_);
}

SDL_Texture* SdlRenderer::spriteTexture(const Sprite& sprite) {
    if (auto it = sprites_.find(sprite->name); it != sprites_.end()) return it->second;
    SDL_Texture*& slot = sprites_[sprite->name];
    SDL_Surface* s = prefetch_ ? prefetch_->take(sprite->name) : nullptr;
    if (!s) s = IMG_Load(sprite->path.c_str());
    if (!s) {
        log_->line("Cannot load picture " + sprite->name + ": " + IMG_GetError());
        return nullptr;
    }
    slot = SDL_CreateTextureFromSurface(renderer_, s);
    SDL_FreeSurface(s);
    if (!slot) {
        log_->line("Cannot make a texture of " + sprite->name + ": " + SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(slot, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(slot, SDL_ScaleModeLinear);
    return slot;
}

namespace {
constexpr std::size_t kPreparedLimit = 768;
constexpr std::size_t kSourceLimit = 24;
} // namespace

SDL_Surface* SdlRenderer::sourceSurface(const Sprite& sprite) {
    sourcesUsed_.insert(sprite->name);
    for (auto it = sources_.begin(); it != sources_.end(); ++it)
        if (it->first == sprite->name) {
            sources_.splice(sources_.begin(), sources_, it);
            return it->second;
        }
    SDL_Surface* loaded = prefetch_ ? prefetch_->take(sprite->name) : nullptr;
    if (!loaded) loaded = IMG_Load(sprite->path.c_str());
    if (!loaded) return nullptr;
    // In the frame's own channel order, so drawing needs no conversion per pixel.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, sourceFormat_, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return nullptr;
    sources_.emplace_front(sprite->name, argb);
    if (sources_.size() > kSourceLimit) {
        SDL_FreeSurface(sources_.back().second);
        sources_.pop_back();
    }
    return argb;
}

SDL_Surface* SdlRenderer::preparedSurface(const Sprite& sprite, int w, int h, Color color) {
    Uint8 cr = toByte(color.r), cg = toByte(color.g), cb = toByte(color.b), ca = toByte(color.a);
    std::string key = sprite->name + '|' + std::to_string(w) + 'x' + std::to_string(h) + '|' +
                      std::to_string((cr << 24) | (cg << 16) | (cb << 8) | ca);
    ++drawCounter_;
    if (auto it = prepared_.find(key); it != prepared_.end()) {
        it->second.lastUse = drawCounter_;
        return it->second.surface;
    }
    SDL_Surface* src = sourceSurface(sprite);
    if (!src) return nullptr;
    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, src->format->format);
    if (!scaled) return nullptr;
    if (SDL_SoftStretchLinear(src, nullptr, scaled, nullptr) != 0) {
        SDL_FreeSurface(scaled);
        return nullptr;
    }
    if (cr != 255 || cg != 255 || cb != 255 || ca != 255) {
        // Multiply each channel as the renderer's colour and alpha modulation would.
        const SDL_PixelFormat* f = scaled->format;
        for (int y = 0; y < h; ++y) {
            auto* row =
                reinterpret_cast<Uint32*>(static_cast<Uint8*>(scaled->pixels) + y * scaled->pitch);
            for (int x = 0; x < w; ++x) {
                Uint8 r = 0, g = 0, b = 0, a = 0;
                SDL_GetRGBA(row[x], f, &r, &g, &b, &a);
                row[x] = SDL_MapRGBA(
                    f, static_cast<Uint8>(r * cr / 255), static_cast<Uint8>(g * cg / 255),
                    static_cast<Uint8>(b * cb / 255), static_cast<Uint8>(a * ca / 255));
            }
        }
    }
    // The copy is never read back or scaled again, so the colours under clear pixels, which
    // the encoding drops, do not matter.
    SDL_SetSurfaceBlendMode(scaled, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceRLE(scaled, 1);
    if (prepared_.size() >= kPreparedLimit) {
        // Drop the older half; a fade makes a new entry every frame, the rest stay warm.
        std::vector<std::uint64_t> uses;
        for (auto& [k, v] : prepared_)
            uses.push_back(v.lastUse);
        std::nth_element(uses.begin(), uses.begin() + static_cast<long>(uses.size() / 2),
                         uses.end());
        std::uint64_t cut = uses[uses.size() / 2];
        for (auto it = prepared_.begin(); it != prepared_.end();) {
            if (it->second.lastUse < cut) {
                SDL_FreeSurface(it->second.surface);
                it = prepared_.erase(it);
            } else {
                ++it;
            }
        }
    }
    prepared_[key] = {scaled, drawCounter_};
    return scaled;
}

void SdlRenderer::drawSprite(const Sprite& sprite, Rect dst, Color color) {
    if (!sprite || color.a <= 0) return;
    if (frame_ && dst.w > 0 && dst.h > 0 && dst.w <= 4096 && dst.h <= 4096) {
        // Unscaled, unmodulated, run-length encoded copies blit several times faster than
        // the renderer's scaling, modulating blend. They go straight into the frame, so
        // whatever the renderer still holds queued is drawn first.
        int w = static_cast<int>(std::lround(dst.w)), h = static_cast<int>(std::lround(dst.h));
        if (w > 0 && h > 0)
            if (SDL_Surface* p = preparedSurface(sprite, w, h, color)) {
                SDL_Rect r{static_cast<int>(std::lround(dst.x)),
                           static_cast<int>(std::lround(dst.y)), w, h};
                SDL_RenderFlush(renderer_);
                // The software renderer leaves the clip of its last queued drawing (a text's
                // box) on the frame; a picture is cut only by the frame's own edges.
                SDL_SetClipRect(frame_, nullptr);
                SDL_BlitSurface(p, nullptr, frame_, &r);
                return;
            }
    }
    // Otherwise (a mirrored picture, the window's GL renderer) the renderer draws the
    // picture's texture; in the frame that texture is only made when first needed.
    SDL_Texture* t = spriteTexture(sprite);
    if (!t) return;
    int flip = SDL_FLIP_NONE;
    if (dst.w < 0) {
        dst.x += dst.w;
        dst.w = -dst.w;
        flip |= SDL_FLIP_HORIZONTAL;
    }
    if (dst.h < 0) {
        dst.y += dst.h;
        dst.h = -dst.h;
        flip |= SDL_FLIP_VERTICAL;
    }
    SDL_SetTextureColorMod(t, toByte(color.r), toByte(color.g), toByte(color.b));
    SDL_SetTextureAlphaMod(t, toByte(color.a));
    SDL_FRect r{dst.x, dst.y, dst.w, dst.h};
    if (flip == SDL_FLIP_NONE)
        SDL_RenderCopyF(renderer_, t, nullptr, &r);
    else
        SDL_RenderCopyExF(renderer_, t, nullptr, &r, 0, nullptr,
                          static_cast<SDL_RendererFlip>(flip));
}

void SdlRenderer::fillRect(Rect dst, Color color) {
    if (color.a <= 0 || dst.w <= 0 || dst.h <= 0) return;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, toByte(color.r), toByte(color.g), toByte(color.b),
                           toByte(color.a));
    SDL_FRect r{dst.x, dst.y, dst.w, dst.h};
    SDL_RenderFillRectF(renderer_, &r);
}

void SdlRenderer::setFontPaths(std::string regular, std::string bold) {
    clearTextCache();
    closeFonts();
    fontPaths_[0] = std::move(regular);
    fontPaths_[1] = std::move(bold);
}

void SdlRenderer::closeFonts() {
    for (Face& face : faces_) {
        if (face.font) TTF_CloseFont(face.font);
        face = Face{};
    }
    advances_.clear();
}

TTF_Font* SdlRenderer::font(int px, bool bold) {
    if (!ttfReady_) return nullptr;
    // One open face per weight, set to the size asked for: each face of these CJK fonts
    // holds its own copy of the font's tables (about 1 MB), and the layouts ask for a dozen
    // sizes, a size tween for a new one every frame. Rendered texts are cached, so the glyph
    // cache a size change empties is seldom missed.
    Face& face = faces_[bold ? 1 : 0];
    if (!face.font) {
        if (face.failed) return nullptr;
        // Opened at an ordinary size, so a failure says the file is unusable, not the size.
        const std::string& path = fontPaths_[bold ? 1 : 0];
        face.font = TTF_OpenFontIndex(path.c_str(), kOpenPx, kFontFace);
        if (!face.font) {
            face.failed = true;
            if (missingFonts_.insert(path).second)
                log_->line("Missing font " + path + ": " + TTF_GetError());
            return nullptr;
        }
        face.px = kOpenPx;
    }
    if (face.px != px) {
        if (TTF_SetFontSize(face.font, px) != 0) {
            face.px = 0; // unknown now: set again at the next ask
            if (badSizes_.insert(px).second)
                log_->line("Cannot set the font to " + std::to_string(px) +
                           " px: " + TTF_GetError());
            return nullptr;
        }
        face.px = px;
    }
    return face.font;
}

float SdlRenderer::textWidth(std::string_view run, float fontPx, bool bold) {
    int px = std::max(1, static_cast<int>(std::lround(fontPx)));
    TTF_Font* f = font(px, bold);
    if (!f || run.empty()) return 0;
    // The sum of each character's advance, measured once per font: the font engine's own
    // glyph cache is small and direct-mapped, so measuring whole runs of a Japanese text
    // that uses many characters reloads glyphs from the font file over and over. The sum is
    // never less than the shaped width (kerning only narrows these fonts' pairs), so a line
    // laid out with it always fits when drawn.
    //
    // A size tween leaves a table per size it passed through: they are few characters each,
    // but bounded all the same.
    if (advances_.size() > kAdvanceSizeLimit && !advances_.count({px, bold})) advances_.clear();
    auto& advances = advances_[std::make_pair(px, bold)];
    if (advances.size() > kAdvanceCacheLimit) advances.clear();
    float sum = 0;
    for (std::size_t i = 0; i < run.size();) {
        std::size_t n = utf8CodePointLength(run, i);
        std::uint32_t key = static_cast<std::uint32_t>(n);
        for (std::size_t k = 0; k < n; ++k)
            key = (key << 8) | static_cast<unsigned char>(run[i + k]);
        auto it = advances.find(key);
        if (it == advances.end()) {
            // 16 and 32 copies: the difference is 16 advances without the last glyph's ink.
            std::string one(run.substr(i, n)), sixteen, thirtyTwo;
            for (int k = 0; k < 16; ++k)
                sixteen += one;
            thirtyTwo = sixteen + sixteen;
            int w16 = 0, w32 = 0, h = 0;
            float adv = 0;
            if (TTF_SizeUTF8(f, sixteen.c_str(), &w16, &h) == 0 &&
                TTF_SizeUTF8(f, thirtyTwo.c_str(), &w32, &h) == 0)
                adv = std::max(0, w32 - w16) / 16.0f;
            it = advances.emplace(key, adv).first;
        }
        sum += it->second;
        i += n;
    }
    return std::ceil(sum - 0.01f);
}

float SdlRenderer::lineHeight(float fontPx, bool bold) {
    TTF_Font* f = font(std::max(1, static_cast<int>(std::lround(fontPx))), bold);
    return f ? static_cast<float>(TTF_FontLineSkip(f)) : 0;
}

std::vector<std::string> SdlRenderer::wrapLines(const std::string& utf8, float width, float fontPx,
                                                bool bold) {
    FontMeasure m = fontMeasure(fontPx, bold);
    if (!m.measure || utf8.empty()) return {};
    float w = width > 0 ? std::floor(width + 0.01f) : std::numeric_limits<float>::infinity();
    return layoutLines(utf8, w, linesInHeight(kTallestText, m.lineHeight), m.measure).lines;
}

void SdlRenderer::clearTextCache() {
    for (auto& [key, t] : textLru_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    textLru_.clear();
    textIndex_.clear();
    textBytes_ = 0;
}

const SdlRenderer::TextTexture* SdlRenderer::textTexture(const std::string& utf8, int wrapWidth,
                                                         int maxLines, int px, bool bold,
                                                         Align align) {
    std::string key = textKey(utf8, {px, bold, wrapWidth, maxLines, static_cast<int>(align)});
    if (auto it = textIndex_.find(key); it != textIndex_.end()) {
        textLru_.splice(textLru_.begin(), textLru_, it->second);
        return &it->second->second;
    }
    FontMeasure m = fontMeasure(static_cast<float>(px), bold);
    TTF_Font* f = font(px, bold);
    if (!f || !m.measure) return nullptr;

    // Lines are rendered in white and tinted when drawn, so colour and alpha fades reuse
    // one texture instead of filling the cache with a texture per frame of the fade. Only
    // the lines the box can show are laid out and rendered.
    const SDL_Color white{255, 255, 255, 255};
    std::vector<SDL_Surface*> rendered;
    int lineSkip = TTF_FontLineSkip(f);
    int blockW = 0;
    std::vector<std::string> lines = layoutLines(utf8, static_cast<float>(wrapWidth),
                                                 static_cast<std::size_t>(maxLines), m.measure)
                                         .lines;
    f = font(px, bold); // the layout may have measured at another size of the same face
    if (!f) return nullptr;
    for (const std::string& line : lines) {
        SDL_Surface* s = line.empty() ? nullptr : TTF_RenderUTF8_Blended(f, line.c_str(), white);
        if (s) blockW = std::max(blockW, s->w);
        rendered.push_back(s);
    }
    TextTexture result;
    int blockH = lineSkip * static_cast<int>(lines.size());
    if (blockW > 0 && blockH > 0) {
        SDL_Surface* block =
            SDL_CreateRGBSurfaceWithFormat(0, blockW, blockH, 32, SDL_PIXELFORMAT_RGBA32);
        if (block) {
            SDL_FillRect(block, nullptr, SDL_MapRGBA(block->format, 255, 255, 255, 0));
            for (std::size_t i = 0; i < rendered.size(); ++i) {
                SDL_Surface* s = rendered[i];
                if (!s) continue;
                int x = align == Align::Left    ? 0
                        : align == Align::Right ? blockW - s->w
                                                : (blockW - s->w) / 2;
                SDL_Rect at{x, static_cast<int>(i) * lineSkip, s->w, s->h};
                SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
                SDL_BlitSurface(s, nullptr, block, &at);
            }
            result.texture = SDL_CreateTextureFromSurface(renderer_, block);
            result.w = blockW;
            result.h = blockH;
            SDL_FreeSurface(block);
        }
        if (result.texture) {
            SDL_SetTextureBlendMode(result.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(result.texture, SDL_ScaleModeLinear);
        }
    }
    for (SDL_Surface* s : rendered)
        if (s) SDL_FreeSurface(s);

    // The least recently drawn blocks go first, until both the count and the bytes fit; a
    // block bigger than the whole budget is still kept alone, so drawing it again is cheap.
    std::size_t bytes = textBlockBytes(result);
    while (!textLru_.empty() &&
           (textLru_.size() >= kTextCacheLimit || textBytes_ + bytes > kTextCacheBytes)) {
        auto& oldest = textLru_.back();
        if (oldest.second.texture) SDL_DestroyTexture(oldest.second.texture);
        textBytes_ -= textBlockBytes(oldest.second);
        textIndex_.erase(oldest.first);
        textLru_.pop_back();
    }
    textBytes_ += bytes;
    textLru_.emplace_front(key, result);
    textIndex_[key] = textLru_.begin();
    return &textLru_.front().second;
}

void SdlRenderer::drawText(const std::string& utf8, Rect dst, float fontPx, Color color,
                           Align align, bool bold) {
    if (utf8.empty() || color.a <= 0 || !(dst.w >= 1) || !(dst.h > 0)) return;
    int px = std::max(1, static_cast<int>(std::lround(fontPx)));
    int wrapWidth = static_cast<int>(std::floor(dst.w + 0.01f));
    float lineSkip = lineHeight(static_cast<float>(px), bold);
    int maxLines = static_cast<int>(std::min<std::size_t>(linesInHeight(dst.h, lineSkip), 1 << 14));
    if (maxLines <= 0) return;
    const TextTexture* t = textTexture(utf8, wrapWidth, maxLines, px, bold, align);
    if (!t || !t->texture) return;
    float x = align == Align::Left    ? dst.x
              : align == Align::Right ? dst.x + dst.w - static_cast<float>(t->w)
                                      : dst.x + (dst.w - static_cast<float>(t->w)) * 0.5f;
    float y = dst.y + (dst.h - static_cast<float>(t->h)) * 0.5f;
    // Whole pixels keep the glyphs sharp.
    SDL_Rect r{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), t->w, t->h};
    // The lines already fit the box; the clip also keeps a single line taller than a low box
    // and a glyph's overhang inside it.
    int x0 = static_cast<int>(std::floor(dst.x)), y0 = static_cast<int>(std::floor(dst.y));
    SDL_Rect clip{x0, y0, static_cast<int>(std::ceil(dst.x + dst.w)) - x0,
                  static_cast<int>(std::ceil(dst.y + dst.h)) - y0};
    SDL_RenderSetClipRect(renderer_, &clip);
    SDL_SetTextureColorMod(t->texture, toByte(color.r), toByte(color.g), toByte(color.b));
    SDL_SetTextureAlphaMod(t->texture, toByte(color.a));
    SDL_RenderCopy(renderer_, t->texture, nullptr, &r);
    SDL_RenderSetClipRect(renderer_, nullptr);
}

void SdlRenderer::present() {
    prefetch_.reset(); // what the first frame did not use is not worth keeping
    if (window_ && !frame_) {
        SDL_RenderPresent(renderer_);
        return;
    }
    SDL_RenderFlush(renderer_); // the frame in memory is complete now
    if (window_) {
        presentFrame();
        // A decoded picture that this frame did not scale or tint is only needed again for a
        // new size or colour (a fade): the window lets it go and decodes it again then, so a
        // screen that waits keeps only its ready copies (a full-screen picture is 3 MB).
        for (auto it = sources_.begin(); it != sources_.end();) {
            if (sourcesUsed_.count(it->first) == 0) {
                SDL_FreeSurface(it->second);
                it = sources_.erase(it);
            } else {
                ++it;
            }
        }
    }
    sourcesUsed_.clear();
}

SdlRenderer::Letterbox SdlRenderer::letterbox(int ww, int wh) const {
    if (!frame_ || ww <= 0 || wh <= 0 || (ww == frame_->w && wh == frame_->h)) return {0, 0, 1, 1};
    // The whole frame at the largest size that fits, centred, the rest black.
    float s = std::min(static_cast<float>(ww) / static_cast<float>(frame_->w),
                       static_cast<float>(wh) / static_cast<float>(frame_->h));
    float w = static_cast<float>(frame_->w) * s, h = static_cast<float>(frame_->h) * s;
    return {(static_cast<float>(ww) - w) * 0.5f, (static_cast<float>(wh) - h) * 0.5f, s, s};
}

std::size_t SdlRenderer::frameBytes() const {
    return static_cast<std::size_t>(frame_->pitch) * static_cast<std::size_t>(frame_->h);
}

void SdlRenderer::leaveWindow() {
    if (!inWindow_) return;
    const std::uint8_t* from = static_cast<const std::uint8_t*>(frame_->pixels);
    ownPixels_.assign(from, from + frameBytes());
    frame_->pixels = ownPixels_.data();
    inWindow_ = false;
}

void SdlRenderer::windowResized() {
    if (frame_ && window_) leaveWindow();
}

void SdlRenderer::presentFrame() {
    if (inWindow_) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        if (w != frame_->w || h != frame_->h) leaveWindow(); // before SDL lets the old one go
    }
    // Asked for again each time: a resized window gets a new surface.
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    if (!ws) return;
    const bool sameShape = canShare(ws) && ws->w == frame_->w && ws->h == frame_->h &&
                           ws->pitch == frame_->pitch &&
                           ws->format->format == frame_->format->format;
    if (inWindow_ && ws->pixels != frame_->pixels) {
        // A new surface with no size change seen: what was drawn went with the old one. The
        // frame starts blank in memory of its own, and the driver is told to draw it again.
        lostFrame_ = true;
        ownPixels_.assign(frameBytes(), 0);
        frame_->pixels = ownPixels_.data();
        inWindow_ = false;
    }
    if (!inWindow_ && sameShape) {
        // Back at the frame's size: into the window's surface again.
        std::memcpy(ws->pixels, frame_->pixels, frameBytes());
        frame_->pixels = ws->pixels;
        std::vector<std::uint8_t>().swap(ownPixels_);
        inWindow_ = true;
    }
    if (!inWindow_) {
        SDL_SetSurfaceBlendMode(frame_, SDL_BLENDMODE_NONE);
        if (ws->w == frame_->w && ws->h == frame_->h) {
            SDL_BlitSurface(frame_, nullptr, ws, nullptr);
        } else {
            Letterbox lb = letterbox(ws->w, ws->h); // in the surface's pixels
            SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
            SDL_Rect dst{static_cast<int>(std::lround(lb.x)), static_cast<int>(std::lround(lb.y)),
                         static_cast<int>(std::lround(static_cast<float>(frame_->w) * lb.sx)),
                         static_cast<int>(std::lround(static_cast<float>(frame_->h) * lb.sy))};
            // Smooth where it can be (the same pixel layout both sides): a window a little
            // bigger or smaller than the frame would show stepped edges on every letter.
            if (ws->format->format != frame_->format->format ||
                SDL_SoftStretchLinear(frame_, nullptr, ws, &dst) != 0)
                SDL_BlitScaled(frame_, nullptr, ws, &dst);
        }
    }
    SDL_UpdateWindowSurface(window_);
}

bool SdlRenderer::presentAgain() {
    if (!frame_ || !window_) return false;
    presentFrame();
    return true;
}

Vec2 SdlRenderer::windowToFrame(Vec2 p) const {
    // The GL renderer maps mouse positions itself (its logical size); the window's surface
    // does not.
    if (!frame_ || !window_) return p;
    // Mouse positions come in the window's own units, which a high-density display may
    // count apart from its pixels.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    Letterbox lb = letterbox(ww, wh);
    return {(p.x - lb.x) / lb.sx, (p.y - lb.y) / lb.sy};
}

bool SdlRenderer::savePng(const std::string& path) {
    bool ok = false;
    if (frame_) {
        SDL_RenderFlush(renderer_);
        ok = IMG_SavePNG(frame_, path.c_str()) == 0;
    } else {
        int w = width(), h = height();
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        ok = s &&
             SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, s->pixels,
                                  s->pitch) == 0 &&
             IMG_SavePNG(s, path.c_str()) == 0;
        if (s) SDL_FreeSurface(s);
    }
    if (!ok) log_->line("Cannot save the screen to " + path + ": " + SDL_GetError());
    return ok;
}

} // namespace eng
