#pragma once
#include "engine/Math.h"
#include "engine/Ref.h"
#include <optional>
#include <vector>

namespace eng {

class Camera;
class GameObject;
class IRenderer;
class Platform;
class World;

// The world as the screen shows it: camera and canvas conversions, what a touch at a point
// would hit, where an object lies in screen pixels, and drawing. It only reads the scene;
// the world owns one (World::view()) and keeps the frame, the schedules and the input.
// Screen coordinates are pixels with the origin at the top left.
class WorldView {
  public:
    WorldView(const World& world, const Platform& platform) : world_(world), platform_(platform) {}

    // The first enabled camera on an active object, in tree order.
    Camera* mainCamera() const;
    // Where a world (camera) point lies on the screen.
    Vec2 worldToScreen(Vec2 world) const;

    // What a touch at this point would hit: a UI raycast target first, then the 2D collider
    // nearest to the camera. nullptr if nothing.
    GameObject* hitTest(Vec2 screen) const;
    // The same for many points at once, gathering the scene only once.
    std::vector<GameObject*> hitTestMany(const std::vector<Vec2>& points) const;
    // The screen-pixel centre of what an object offers to touches (collider or UI rect).
    std::optional<Vec2> touchPoint(const GameObject& obj) const;
    // Where an object lies on the screen: its UI rectangle, else its 2D collider's area, else
    // the drawn picture of its sprite renderer. Worked out from the layout alone, also for
    // inactive objects; nullopt when it has none of these.
    std::optional<Rect> screenRect(const GameObject& obj) const;

    // Draws the scene: the camera's view (sprite renderers by order, then farther first),
    // then the canvases by sort order.
    void draw(IRenderer& renderer) const;

  private:
    const World& world_;
    const Platform& platform_;
    // The camera found last. Asked for several times a frame (every conversion, hit test and
    // drawing), the search goes through the whole scene; while it is the only camera there
    // is and still enabled on an active object, it is the answer without one.
    mutable ObjRef cameraObject_;
};

} // namespace eng
