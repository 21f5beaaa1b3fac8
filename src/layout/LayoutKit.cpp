/*
 * Attaches ready-set components to the objects of the screen layouts and works out the measures
 * their placements use. The visible area comes from screen fitting once that has given a height,
 * and from the camera before; the background scale goes by the camera's height in both cases. The
 * helpers that add a component return it, so a caller can go on changing it.
 */
#include "layout/LayoutKit.h"
#include "engine/Camera.h"
#include "engine/Platform.h"
#include "screens/UiMng.h"
#include <algorithm>

namespace layout {

eng::SpriteRenderer& picture(eng::GameObject& obj, const std::string& name, eng::Vec2 size,
                             int order) {
    auto& sr = obj.add<eng::SpriteRenderer>();
    // An empty name leaves the sprite null without a lookup, for callers that assign one
    // afterwards.
    sr.sprite = name.empty() ? nullptr : obj.world().platform().resources->sprite(name);
    sr.size = size;
    sr.order = order;
    return sr;
}

float halfViewHeight(const eng::World& world) {
    const eng::Camera* cam = world.view().mainCamera();
    return cam && cam->orthographicSize > 0 ? cam->orthographicSize : kArtHeight * 0.5f;
}

View view(const eng::World& world) {
    View v;
    // Screen fitting's figures once it has run; the camera's before (and in tests without it).
    v.half = game::UiMng::scrnHeight > 0 ? game::UiMng::scrnHeight : halfViewHeight(world);
    // The margins count 100 to the unit: with a half height of 6.4 and addTop at 50, the top edge
    // comes to 5.9.
    v.top = v.half - static_cast<float>(game::UiMng::addTop) / 100.0f;
    v.bottom = -v.half + static_cast<float>(game::UiMng::addBot) / 100.0f;
    return v;
}

float coverScale(const eng::World& world) {
    // A hair more than the view, so no line of the clear colour shows at an edge.
    return std::max(1.0f, (halfViewHeight(world) * 2.0f + 0.02f) / kArtHeight);
}

eng::RectTransform& placeUi(eng::GameObject& obj, eng::Vec2 anchor, eng::Vec2 pos, eng::Vec2 size) {
    auto& rt = obj.add<eng::RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return rt;
}

eng::UIText& noticeText(eng::GameObject& parent, const std::string& name, eng::Vec2 pos,
                        eng::Vec2 size, int fontSize, const std::string& value, bool bold) {
    auto& o = parent.addChild(name);
    placeUi(o, {0.5f, 0.5f}, pos, size);
    auto& t = o.add<eng::UIText>();
    t.text = value;
    t.fontSize = fontSize;
    t.bold = bold;
    t.color = kNoticeInk;
    return t;
}

eng::GameObject* childNamed(eng::GameObject& parent, const std::string& name) {
    // Children waiting to be destroyed are passed over, so a caller that gets nullptr can add a
    // new one under the same name.
    for (auto& c : parent.children())
        if (c->name() == name && !c->pendingDestroy()) return c.get();
    return nullptr;
}

eng::SpriteRenderer& fill(eng::GameObject& obj, eng::Color color, eng::Vec2 size, int order) {
    auto& sr = picture(obj, "plain", size, order);
    sr.color = color;
    return sr;
}

} // namespace layout
