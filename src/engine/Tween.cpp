#include "engine/Tween.h"
#include "engine/GameObject.h"
#include <algorithm>

namespace eng {

TweenSystem::Id TweenSystem::start(ObjRef owner, TweenParams params) {
    Id id = nextId_++;
    tweens_.push_back(Entry{id, owner, std::move(params)});
    return id;
}

void TweenSystem::cancel(Id id) {
    for (auto& t : tweens_)
        if (t.id == id) t.done = true;
}

void TweenSystem::cancelOwnedBy(std::uint64_t ownerId) {
    for (auto& t : tweens_)
        if (t.owner.id() == ownerId) t.done = true;
}

float TweenSystem::ease(const std::string& /*name*/, float t) {
    // "linear" is the only ease the game asks for; other names fall back to it.
    return t;
}

void TweenSystem::step(double dt) {
    // Index loop: a callback may start new tweens, which then first run next frame.
    std::size_t count = tweens_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (tweens_[i].done) continue;
        GameObject* owner = tweens_[i].owner.get();
        if (!owner) {
            tweens_[i].done = true;
            continue;
        }
        if (!owner->activeInHierarchy()) continue;
        Entry& e = tweens_[i];
        e.elapsed += dt;
        if (e.elapsed + 1e-9 < e.p.delay) continue;
        double t = e.p.time > 0 ? (e.elapsed - e.p.delay) / e.p.time : 1.0;
        bool finished = t >= 1.0 - 1e-9;
        float k = finished ? 1.0f : ease(e.p.ease, static_cast<float>(t));
        float value = finished ? e.p.to : e.p.from + (e.p.to - e.p.from) * k;
        if (finished) e.done = true;
        // Move the callbacks out before calling them: they may destroy their own owner or
        // start tweens that reallocate the vector.
        auto update = e.p.onUpdate;
        std::function<void()> complete;
        if (finished) complete = std::move(tweens_[i].p.onComplete);
        if (update) update(value);
        if (complete && tweens_[i].owner) complete();
    }
    tweens_.erase(
        std::remove_if(tweens_.begin(), tweens_.end(), [](const Entry& e) { return e.done; }),
        tweens_.end());
}

} // namespace eng
