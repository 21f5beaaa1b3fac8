/*
 * Maps the scene to screen pixels for drawing, hit testing and screen rectangles. Canvas and world
 * units have y pointing up and the screen has it pointing down, so each conversion flips y once.
 * Drawing goes from back to front, sprites first and canvases over them; hit testing goes through
 * the same canvases in reverse and tries colliders last, so a touch lands on what is seen on top.
 * The camera object found last is remembered between calls.
 */
#include "engine/WorldView.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include <algorithm>
#include <cmath>

namespace eng {

namespace {

struct ScreenSize {
    float w, h;
};

// The renderer's frame size goes first; the device's size serves when there is no renderer.
ScreenSize screenOf(const Platform& p) {
    if (p.renderer)
        return {static_cast<float>(p.renderer->width()), static_cast<float>(p.renderer->height())};
    return {static_cast<float>(p.device.screenWidth), static_cast<float>(p.device.screenHeight)};
}

// Canvases in drawing order (low sort order first, then tree order).
std::vector<Canvas*> canvasesInOrder(const World& w) {
    std::vector<Canvas*> out;
    w.forEachActive([&](GameObject& o) {
        if (auto* c = o.get<Canvas>())
            if (c->enabled() && !o.pendingDestroy()) out.push_back(c);
    });
    std::stable_sort(out.begin(), out.end(),
                     [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
    return out;
}

// Visits the UI elements of a canvas in drawing order, skipping inactive subtrees and nested
// canvases.
template <class F> void visitCanvas(GameObject& o, bool isRoot, F& f) {
    if (!o.activeSelf() || o.pendingDestroy()) return;
    // A nested canvas has its own place in canvasesInOrder(), so walking into it here would draw
    // and test its elements twice. If it is disabled, its subtree is left out altogether.
    if (!isRoot && o.get<Canvas>()) return;
    // Parents come before children, so children are drawn over them.
    f(o);
    for (std::size_t i = 0; i < o.children().size(); ++i)
        visitCanvas(*o.children()[i], false, f);
}

// The top edge is y + h, as canvas y grows upwards: with scale 2 on a screen 600 high, y 10 and h
// 20 give a top of 600 - 30 * 2 = 540 and a height of 40.
Rect canvasToScreen(Rect r, float scale, float screenH) {
    return {r.x * scale, screenH - (r.y + r.h) * scale, r.w * scale, r.h * scale};
}

} // namespace

Camera* WorldView::mainCamera() const {
    // The remembered camera is trusted while it is the single one alive. With more, another might
    // come earlier in tree order, so the tree is searched again for the first enabled camera on an
    // active object.
    if (Camera::live() == 1)
        if (GameObject* o = cameraObject_.get())
            if (auto* c = o->get<Camera>())
                if (c->enabled() && o->activeInHierarchy()) return c;
    Camera* cam = nullptr;
    world_.forEachActive([&](GameObject& o) {
        if (!cam)
            if (auto* c = o.get<Camera>())
                if (c->enabled()) cam = c;
    });
    cameraObject_ = cam ? &cam->gameObject() : nullptr;
    return cam;
}

namespace {

// The camera's view of the screen, worked out once for a batch of conversions.
struct CameraView {
    // cx and cy are the world point at the screen's centre and ppu the pixels per world unit. On
    // 800x600 with ppu 60, a point one unit right of and above the centre lands at (460, 240);
    // toWorld() is the exact inverse.
    float cx, cy, ppu, w, h;
    Vec2 toScreen(Vec2 wp) const {
        return {w * 0.5f + (wp.x - cx) * ppu, h * 0.5f - (wp.y - cy) * ppu};
    }
    Vec2 toWorld(Vec2 s) const {
        return {cx + (s.x - w * 0.5f) / ppu, cy - (s.y - h * 0.5f) / ppu};
    }
};

CameraView viewOf(const WorldView& view, const Platform& platform) {
    ScreenSize sz = screenOf(platform);
    Camera* cam = view.mainCamera();
    // orthographicSize is half the visible height in world units: 5 on a screen 600 high gives 600
    // / 10 = 60 pixels per unit. Without a camera, half is h / 200, which comes to 100 pixels per
    // unit around the world origin.
    float half = cam ? cam->orthographicSize : sz.h / 200.0f;
    Vec3 cp = cam ? cam->gameObject().worldPosition() : Vec3{};
    return {cp.x, cp.y, sz.h / (2 * half), sz.w, sz.h};
}

struct Item {
    SpriteRenderer* sr;
    GameObject::WorldPlace place;
    std::size_t index; // tree order
};

// The sprites to draw, in tree order, with their world places carried down the tree.
void gatherSprites(GameObject& o, const GameObject::WorldPlace& place, std::size_t& index,
                   std::vector<Item>& items) {
    // Counts each object visited, with or without a sprite, so the numbers follow tree order and
    // no two are equal.
    ++index;
    auto* sr = o.get<SpriteRenderer>();
    if (sr && sr->enabled() && sr->sprite && !o.pendingDestroy())
        items.push_back({sr, place, index});
    for (std::size_t i = 0; i < o.children().size(); ++i) {
        GameObject& child = *o.children()[i];
        // The child's place is worked out from its parent's, which spares a walk up to the root
        // for each sprite. Its own active flag is enough, as inactive ancestors were never
        // entered.
        if (child.activeSelf()) gatherSprites(child, child.placedUnder(place), index, items);
    }
}

} // namespace

Vec2 WorldView::worldToScreen(Vec2 wp) const {
    return viewOf(*this, platform_).toScreen(wp);
}

std::vector<GameObject*> WorldView::hitTestMany(const std::vector<Vec2>& points) const {
    // The scene is gathered once: each canvas's touch targets in drawing order, and every
    // enabled collider in tree order; then each point is tested against those lists.
    ScreenSize sz = screenOf(platform_);
    struct UiTarget {
        GameObject* object;
        Rect rect; // canvas units
    };
    struct CanvasTargets {
        Canvas* canvas;
        float scale;
        std::vector<UiTarget> targets;
    };
    std::vector<CanvasTargets> layers;
    auto canvases = canvasesInOrder(world_);
    // Reverse drawing order, so the topmost canvas is asked first.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        CanvasTargets layer{*it, (*it)->scaleFactor(sz.w, sz.h), {}};
        auto f = [&](GameObject& o) {
            auto* rt = o.get<RectTransform>();
            if (!rt) return;
            bool target = false;
            // An enabled image or text takes touches if its raycastTarget is set; an enabled
            // button does so in any case.
            if (auto* im = o.get<UIImage>()) target |= im->enabled() && im->raycastTarget;
            if (auto* tx = o.get<UIText>()) target |= tx->enabled() && tx->raycastTarget;
            if (auto* b = o.get<UIButton>()) target |= b->enabled();
            if (target) layer.targets.push_back({&o, rt->canvasRect()});
        };
        visitCanvas(layer.canvas->gameObject(), true, f);
        layers.push_back(std::move(layer));
    }
    struct WorldTarget {
        GameObject* object;
        Rect rect; // world units
        float z;
    };
    std::vector<WorldTarget> colliders;
    world_.forEachActive([&](GameObject& o) {
        auto* c = o.get<BoxCollider2D>();
        if (!c || !c->enabled() || o.pendingDestroy()) return;
        colliders.push_back({&o, c->worldRect(), o.worldPosition().z});
    });
    const CameraView view = viewOf(*this, platform_);

    std::vector<GameObject*> out;
    out.reserve(points.size());
    for (Vec2 screen : points) {
        GameObject* hit = nullptr;
        for (const CanvasTargets& layer : layers) {
            // The point is brought into canvas units once per layer, rather than each rectangle
            // into pixels: at scale 2 and height 600, a touch at (100, 540) becomes (50, 30).
            Vec2 p{screen.x / layer.scale, (sz.h - screen.y) / layer.scale};
            GameObject* top = nullptr;
            // There is no early exit: targets are in drawing order, so the last match is the one
            // on top.
            for (const UiTarget& t : layer.targets)
                if (t.rect.contains(p)) top = t.object;
            // A canvas with nothing under the point lets the touch through to the next one below.
            if (!top) continue;
            // The button that handles the touch is the hit element or its nearest ancestor
            // with one.
            hit = top;
            for (GameObject* o = top; o; o = o->parent()) {
                if (auto* b = o->get<UIButton>(); b && b->enabled()) {
                    hit = o;
                    break;
                }
                // The search for a button ends with the canvas's own object, which is still looked
                // at.
                if (o == &layer.canvas->gameObject()) break;
            }
            // The first canvas that was hit keeps the touch even without a button, so a plain
            // panel shields the colliders behind it.
            break;
        }
        if (!hit) {
            Vec2 wp = view.toWorld(screen);
            float bestZ = 0;
            for (const WorldTarget& t : colliders) {
                if (!t.rect.contains(wp)) continue;
                // Nearest to the camera wins; on a tie the later object in tree order (drawn
                // on top).
                if (!hit || t.z <= bestZ) {
                    hit = t.object;
                    bestZ = t.z;
                }
            }
        }
        out.push_back(hit);
    }
    return out;
}

GameObject* WorldView::hitTest(Vec2 screen) const {
    // There is one result per point, so front() exists, and it is null when nothing was hit.
    return hitTestMany({screen}).front();
}

// Tries the element's canvas rectangle, then the collider, then the sprite. A RectTransform
// outside a canvas falls through to the other two, and an object with none of them has no
// rectangle.
std::optional<Rect> WorldView::screenRect(const GameObject& obj) const {
    ScreenSize sz = screenOf(platform_);
    if (auto* rt = obj.get<RectTransform>())
        if (Canvas* cv = rt->canvas())
            return canvasToScreen(rt->canvasRect(), cv->scaleFactor(sz.w, sz.h), sz.h);
    auto toScreen = [&](Rect world) {
        const CameraView view = viewOf(*this, platform_);
        Vec2 a = view.toScreen({world.x, world.y + world.h});
        Vec2 b = view.toScreen({world.x + world.w, world.y});
        return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                    std::abs(b.y - a.y)};
    };
    if (auto* c = obj.get<BoxCollider2D>()) return toScreen(c->worldRect());
    if (auto* sr = obj.get<SpriteRenderer>()) {
        Vec2 size = sr->drawSize();
        Vec3 wp = obj.worldPosition();
        // A mirrored sprite can have a negative size; the absolute value keeps the corner at the
        // lower left and the extent positive.
        return toScreen({wp.x - std::abs(size.x) * 0.5f, wp.y - std::abs(size.y) * 0.5f,
                         std::abs(size.x), std::abs(size.y)});
    }
    return std::nullopt;
}

std::optional<Vec2> WorldView::touchPoint(const GameObject& obj) const {
    auto* rt = obj.get<RectTransform>();
    // Limited to objects on a canvas or with a collider, the kinds hit testing looks at, so an
    // object with just a sprite gets no point.
    if ((rt && rt->canvas()) || obj.get<BoxCollider2D>())
        if (auto r = screenRect(obj)) return r->center();
    return std::nullopt;
}

void WorldView::draw(IRenderer& r) const {
    float sw = static_cast<float>(r.width()), sh = static_cast<float>(r.height());
    Camera* cam = mainCamera();
    r.begin(cam ? cam->background : Color{0, 0, 0, 1});

    std::vector<Item> items;
    std::size_t index = 0;
    for (const auto& root : world_.roots())
        if (root->activeSelf()) gatherSprites(*root, root->worldPlace(), index, items);
    // Tree order breaks every tie, so a plain sort gives the one order there is.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.sr->order != b.sr->order) return a.sr->order < b.sr->order;
        if (a.place.position.z != b.place.position.z) // farther first
            return a.place.position.z > b.place.position.z;
        return a.index < b.index;
    });
    const CameraView view = viewOf(*this, platform_);
    for (auto& it : items) {
        Vec2 size = it.sr->drawSizeAt(it.place.scale);
        Vec3 wp = it.place.position;
        Vec2 a = view.toScreen({wp.x - size.x * 0.5f, wp.y + size.y * 0.5f});
        Vec2 b = view.toScreen({wp.x + size.x * 0.5f, wp.y - size.y * 0.5f});
        // With a negative draw size the two corners change sides, and min and abs put the
        // rectangle right again.
        Rect dst{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
        if (dst.w <= 0 || dst.h <= 0 || it.sr->color.a <= 0) continue;
        r.drawSprite(it.sr->sprite, dst, it.sr->color);
    }

    // Canvases follow all sprites, so the UI covers the world whatever order values the sprites
    // have.
    for (Canvas* cv : canvasesInOrder(world_)) {
        float scale = cv->scaleFactor(sw, sh);
        auto f = [&](GameObject& o) {
            auto* rt = o.get<RectTransform>();
            if (!rt) return;
            Rect dst = canvasToScreen(rt->canvasRect(), scale, sh);
            // The image is drawn before the text, so a label on the same object stays readable
            // over its background. An image without a sprite becomes a plain filled rectangle.
            if (auto* im = o.get<UIImage>(); im && im->enabled() && im->color.a > 0) {
                if (im->sprite)
                    r.drawSprite(im->sprite, dst, im->color);
                else
                    r.fillRect(dst, im->color);
            }
            if (auto* tx = o.get<UIText>();
                tx && tx->enabled() && !tx->text.empty() && tx->color.a > 0) {
                auto align = tx->align == UIText::Align::Left    ? IRenderer::Align::Left
                             : tx->align == UIText::Align::Right ? IRenderer::Align::Right
                                                                 : IRenderer::Align::Center;
                // The shown size, which World::layoutTexts() may have made smaller, is in canvas
                // units and takes the same scale as the rectangle.
                r.drawText(tx->text, dst, static_cast<float>(tx->shownFontSize()) * scale,
                           tx->color, align, tx->bold);
            }
        };
        visitCanvas(cv->gameObject(), true, f);
    }
}

} // namespace eng
