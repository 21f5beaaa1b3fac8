#pragma once
#include <cstdint>

namespace eng {

class GameObject;
class World;

// A weak handle to an object: it resolves to nullptr once the object has been destroyed.
// Game code keeps these instead of raw pointers wherever the target may die first
// (static references to screens, queues of routines, tweens and delayed calls).
class ObjRef {
  public:
    ObjRef() = default;
    ObjRef(GameObject* obj); // NOLINT: implicit on purpose, like an engine reference
    GameObject* get() const;
    GameObject* operator->() const { return get(); }
    GameObject& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    std::uint64_t id() const { return id_; }
    friend bool operator==(const ObjRef& a, const ObjRef& b) { return a.id_ == b.id_; }

  private:
    World* world_ = nullptr;
    std::uint64_t id_ = 0;
};

// A weak handle to a component; components live exactly as long as their object.
template <class T> class CompRef {
  public:
    CompRef() = default;
    CompRef(T* comp); // NOLINT: implicit on purpose
    T* get() const { return owner_ ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    ObjRef owner() const { return owner_; }

  private:
    ObjRef owner_;
    T* ptr_ = nullptr;
};

} // namespace eng
