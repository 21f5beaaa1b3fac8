#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class BoxCollider2D;
class Camera;
class Canvas;
class FocusHint;
class RectTransform;
class SpriteRenderer;
class UIButton;
class UIImage;
class UIText;

// The engine's own components that every frame asks objects for (drawing, text layout, hit
// testing, the keyboard focus). An object keeps its first of each at hand, so asking for one
// is a load instead of a run of dynamic casts over its components.
template <class T> struct HotComponent { static constexpr int slot = -1; };
template <> struct HotComponent<RectTransform> { static constexpr int slot = 0; };
template <> struct HotComponent<Canvas> { static constexpr int slot = 1; };
template <> struct HotComponent<UIText> { static constexpr int slot = 2; };
template <> struct HotComponent<UIImage> { static constexpr int slot = 3; };
template <> struct HotComponent<UIButton> { static constexpr int slot = 4; };
template <> struct HotComponent<SpriteRenderer> { static constexpr int slot = 5; };
template <> struct HotComponent<BoxCollider2D> { static constexpr int slot = 6; };
template <> struct HotComponent<FocusHint> { static constexpr int slot = 7; };
template <> struct HotComponent<Camera> { static constexpr int slot = 8; };
constexpr int kHotComponents = 9;

// A node of the scene tree: name, active flag, transform, children and components.
// Objects are owned by their parent (or by the world for roots) and die as a subtree,
// at the end of the frame in which destroy was asked for.
class GameObject {
  public:
    GameObject(World& world, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    World& world() const { return *world_; }
    std::uint64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // Active flag of the object itself, and active in the hierarchy (itself and all parents).
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void setActive(bool on);
    bool pendingDestroy() const { return pendingDestroy_; }

    // Transform: local position and scale relative to the parent (no rotation).
    Vec3 position;
    Vec3 scale{1, 1, 1};
    Vec3 worldPosition() const;
    Vec3 worldScale() const;
    // World position and scale together, level by level: the parent's position plus the own
    // one times the parent's scale, and the scales multiplied.
    struct WorldPlace {
        Vec3 position, scale;
    };
    WorldPlace worldPlace() const;
    // Where this object lies under a parent that lies at `parent` (a walk down the tree
    // carries it along instead of going up again for every object).
    WorldPlace placedUnder(const WorldPlace& parent) const {
        const Vec3& pp = parent.position;
        const Vec3& ps = parent.scale;
        return {{pp.x + position.x * ps.x, pp.y + position.y * ps.y, pp.z + position.z * ps.z},
                {ps.x * scale.x, ps.y * scale.y, ps.z * scale.z}};
    }

    GameObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    // Adds a child built but not yet born; its hooks run when the tree is born (see World).
    GameObject& addChild(std::string name);
    GameObject& addChild(std::unique_ptr<GameObject> child);
    // Finds a descendant (not this object) by name, depth first; nullptr if none.
    GameObject* find(const std::string& name) const;
    // Finds by a path of names separated by "/", relative to this object.
    GameObject* findPath(const std::string& path) const;
    std::string path() const;

    template <class T, class... Args> T& add(Args&&... args) {
        auto comp = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *comp;
        attach(std::move(comp));
        return ref;
    }
    // The first component that is a T (its own class or one derived from it).
    template <class T> T* get() const {
        if constexpr (HotComponent<T>::slot >= 0)
            return static_cast<T*>(hot_[HotComponent<T>::slot]);
        for (auto& c : components_)
            if (auto* p = dynamic_cast<T*>(c.get())) return p;
        return nullptr;
    }
    template <class T, class F> void forEachInChildren(F&& f) {
        for (auto& c : components_)
            if (auto* p = dynamic_cast<T*>(c.get())) f(*p);
        for (auto& ch : children_)
            ch->forEachInChildren<T>(f);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    friend class World;
    friend class Component;
    void attach(std::unique_ptr<Component> comp);
    void remember(Component& c);
    template <class T> void rememberAs(Component& c);
    void propagateActivation(bool nowActive);
    void runDisable();
    void runDestroyHooks();
    void markDestroyed();

    World* world_;
    std::uint64_t id_;
    std::string name_;
    bool activeSelf_ = true;
    bool born_ = false;           // attached to the live scene; hooks may run
    bool pendingDestroy_ = false; // destroy asked for; goes at the end of the frame
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    // Components are only ever added (they go with their object), so the first of each kind
    // stays the first.
    Component* hot_[kHotComponents] = {};
};

template <class T>
CompRef<T>::CompRef(T* comp) : owner_(comp ? &comp->gameObject() : nullptr), ptr_(comp) {}

} // namespace eng
