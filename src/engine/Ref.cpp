/*
 * Keeps the world and an id, and looks the object up afresh on each get().
 */
#include "engine/Ref.h"
#include "engine/World.h"

namespace eng {

ObjRef::ObjRef(GameObject* obj) : world_(obj ? &obj->world() : nullptr), id_(obj ? obj->id() : 0) {}

GameObject* ObjRef::get() const {
    return world_ ? world_->lookup(id_) : nullptr;
}

} // namespace eng
