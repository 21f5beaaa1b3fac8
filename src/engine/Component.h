#pragma once
#include "engine/Ref.h"
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace eng {

class GameObject;
class World;
class Platform;
class Routine;
struct TweenParams;

// Base of everything attached to an object: renderers, colliders and the game's behaviours.
//
// Hooks, all named on…() (order in docs/engine.md): when an object first becomes active in
// the hierarchy, each of its components gets onCreated() and then, if enabled, onEnabled(),
// component by component, parents before children. Deactivating calls onDisabled();
// destroying calls onDisabled() (if it was enabled) and then onDestroyed(), parents before
// children. onUpdate() runs every frame for components whose wantsUpdate() is true,
// onTouchReleased() when a touch ends on the object's collider, onQuitting() at quit.
class Component {
  public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *object_; }
    World& world() const;
    Platform& platform() const;

    // The component's own switch ("enabled" of a renderer, collider or behaviour).
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    // Name used in the automation protocol's scene dump ("SpriteRenderer", "GmMng" …).
    virtual const char* typeName() const { return "Component"; }
    // Fields a behaviour shows in the scene dump under the names the game uses.
    virtual void dumpFields(nlohmann::json& /*out*/) const {}

  protected:
    friend class GameObject;
    friend class World;
    virtual void onCreated() {}
    virtual void onEnabled() {}
    virtual void onDisabled() {}
    virtual void onDestroyed() {}
    virtual void onUpdate() {}
    virtual void onTouchReleased() {}
    virtual void onQuitting() {}
    // The screen has another size (World::reshape), before the placements run again.
    virtual void onScreenChanged() {}
    // Only components that return true are visited every frame.
    virtual bool wantsUpdate() const { return false; }

    // Schedules owned by this component's own object: destroying the object cancels them,
    // and routines and tweens pause while it is inactive. World has the same calls with an
    // explicit owner for the rare schedule that belongs to another object.
    void startRoutine(Routine routine);
    void invoke(double seconds, std::function<void()> fn, std::string name = {});
    std::uint64_t tween(TweenParams params); // the id for TweenSystem::cancel

  private:
    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool enabledCalled_ = false; // onEnabled ran and onDisabled has not yet
};

} // namespace eng
