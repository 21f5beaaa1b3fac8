#include "layout/LayoutKit.h"
#include "platform/Camera.h"
#include "platform/Platform.h"

namespace layout {

eng::SpriteRenderer& picture(eng::GameObject& obj, const std::string& name, eng::Vec2 size,
                             int order) {
    auto& sr = obj.add<eng::SpriteRenderer>();
    sr.sprite = name.empty() ? nullptr : obj.world().platform().resources->sprite(name);
    sr.size = size;
    sr.order = order;
    return sr;
}

float halfViewHeight(const eng::World& world) {
    const eng::Camera* cam = world.mainCamera();
    return cam && cam->orthographicSize > 0 ? cam->orthographicSize : 5.68f;
}

} // namespace layout
