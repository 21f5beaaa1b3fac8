#pragma once
#include "engine/Ref.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace eng {

// Parameters of a value tween: a float from `from` to `to` over `time` seconds after
// `delay` seconds, eased by name ("linear" is the only ease the game uses).
struct TweenParams {
    float from = 0;
    float to = 1;
    double time = 1;
    double delay = 0;
    std::string ease = "linear";
    std::function<void(float)> onUpdate;
    std::function<void()> onComplete;
};

// All tweens of a world. Each tween belongs to an object; it does nothing while its owner
// is inactive and is dropped, without callbacks, once the owner is destroyed.
class TweenSystem {
  public:
    using Id = std::uint64_t;
    Id start(ObjRef owner, TweenParams params);
    void cancel(Id id);
    void cancelOwnedBy(std::uint64_t ownerId);
    void step(double dt);
    std::size_t size() const { return tweens_.size(); }
    bool empty() const { return tweens_.empty(); }

    static float ease(const std::string& name, float t);

  private:
    struct Entry {
        Id id;
        ObjRef owner;
        TweenParams p;
        double elapsed = 0;
        bool done = false;
    };
    std::vector<Entry> tweens_;
    Id nextId_ = 1;
};

} // namespace eng
