/*
 * Passes a component's schedules to its world with its own object as owner, and runs the hooks
 * that a change of the enabled switch calls for. Two flags record which hooks have run, so that
 * onEnabled() and onDisabled() alternate.
 */
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/World.h"
#include <type_traits>

namespace eng {

static_assert(std::is_same_v<TweenSystem::Id, std::uint64_t>, "Component::tween returns the id");

World& Component::world() const {
    return object_->world();
}
Platform& Component::platform() const {
    return object_->world().platform();
}

void Component::startRoutine(Routine routine) {
    object_->world().startRoutine(*object_, std::move(routine));
}

void Component::invoke(double seconds, std::function<void()> fn, std::string name) {
    object_->world().invoke(*object_, seconds, std::move(fn), std::move(name));
}

std::uint64_t Component::tween(TweenParams params) {
    return object_->world().tween(*object_, std::move(params));
}

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!object_) return;
    object_->world().markDirty();
    // Before birth or while inactive, only the switch changes and no hook runs.
    if (!object_->born_ || !object_->activeInHierarchy()) return;
    if (on) {
        if (!created_) {
            created_ = true;
            onCreated();
        }
        // Tested again because onCreated() may have called setEnabled() itself: switched off,
        // onEnabled() must not run; switched off and on, it has already run.
        if (enabled_ && !enabledCalled_) {
            enabledCalled_ = true;
            onEnabled();
        }
    } else if (enabledCalled_) {
        enabledCalled_ = false;
        onDisabled();
    }
}

} // namespace eng
