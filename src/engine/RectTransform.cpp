/*
 * Works out UI rectangles by climbing the parents until a canvas gives the screen's size in canvas
 * units, then applying anchors, size and pivot on the way back down. Nothing is cached, so each
 * call sees the current screen, parents and scales.
 */
#include "engine/RectTransform.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Platform.h"
#include "engine/World.h"

namespace eng {

Canvas* RectTransform::canvas() const {
    for (const GameObject* o = &gameObject(); o; o = o->parent())
        if (auto* c = o->get<Canvas>()) return c;
    return nullptr;
}

namespace {
// For a canvas this is its own rectangle, whatever its parent. A parent without a RectTransform is
// passed over for the next one up, and a chain with no canvas ends at the default reference size.
Rect parentRect(const GameObject& o) {
    if (o.get<Canvas>()) {
        const Platform& p = o.world().platform();
        float w = p.renderer ? static_cast<float>(p.renderer->width())
                             : static_cast<float>(p.device.screenWidth);
        float h = p.renderer ? static_cast<float>(p.renderer->height())
                             : static_cast<float>(p.device.screenHeight);
        Vec2 s = o.get<Canvas>()->canvasSize(w, h);
        return {0, 0, s.x, s.y};
    }
    if (const GameObject* par = o.parent())
        if (auto* rt = par->get<RectTransform>()) return rt->canvasRect();
    if (const GameObject* par = o.parent()) return parentRect(*par);
    return {0, 0, Canvas::kDefaultReference.x, Canvas::kDefaultReference.y};
}
} // namespace

Vec2 RectTransform::rectSize() const {
    const GameObject& o = gameObject();
    if (o.get<Canvas>()) {
        Rect p = parentRect(o);
        return {p.w, p.h};
    }
    Rect p = parentRect(o);
    // With anchors 0 and 1, a sizeDelta of -20 in a parent 200 wide leaves 180.
    return {p.w * (anchorMax.x - anchorMin.x) + sizeDelta.x,
            p.h * (anchorMax.y - anchorMin.y) + sizeDelta.y};
}

Rect RectTransform::canvasRect() const {
    const GameObject& o = gameObject();
    Rect p = parentRect(o);
    if (o.get<Canvas>()) return p; // a canvas covers the whole screen
    float ax0 = p.x + p.w * anchorMin.x, ax1 = p.x + p.w * anchorMax.x;
    float ay0 = p.y + p.h * anchorMin.y, ay1 = p.y + p.h * anchorMax.y;
    float w = (ax1 - ax0) + sizeDelta.x, h = (ay1 - ay0) + sizeDelta.y;
    float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x;
    float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y;
    // Scaling keeps the pivot in place: in a parent 200 wide at x 0, with anchors and pivot 0.5,
    // width 100 and offset 10, the pivot is at 110; scale 2 gives x 10, width 200.
    float sw = w * o.scale.x, sh = h * o.scale.y;
    return {px - sw * pivot.x, py - sh * pivot.y, sw, sh};
}

RectTransform& RectTransform::stretch(GameObject& obj) {
    auto* rt = obj.get<RectTransform>();
    if (!rt) rt = &obj.add<RectTransform>();
    // The pivot can stay as it is: with no offset and scale 1 it cancels out in canvasRect().
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    rt->anchoredPosition = {0, 0};
    return *rt;
}

} // namespace eng
