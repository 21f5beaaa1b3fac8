/*
 * Reaches the world and platform through the owning object, and turns changes of the enabled flag
 * into callbacks, with created() run before the first onEnabled().
 */
#include "platform/Component.h"
#include "platform/GameObject.h"
#include "platform/World.h"

namespace eng {

World& Component::world() const {
    return object_->world();
}
Platform& Component::platform() const {
    return object_->world().platform();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && object_ && object_->activeInHierarchy() && !object_->pendingDestroy();
}

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!object_) return;
    object_->world().markDirty();
    if (!object_->born_ || !object_->activeInHierarchy()) return;
    if (on) {
        if (!created_) {
            created_ = true;
            created();
        }
        // created() may itself call setEnabled(false), so the flag is read again and onEnabled()
        // is then skipped.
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
