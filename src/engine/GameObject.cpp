/*
 * Keeps the scene tree and runs component hooks through it. A subtree can be put together with no
 * hook running: addChild, attach and setActive hold back until born_ is set, and from then on
 * attaching or switching takes effect at once. The flags created_ and enabledCalled_ on each
 * component record which hooks have run, and the activation, disable and destroy walks all rely on
 * them to avoid repeating or skipping one. Positions, scales and active state are worked out by
 * walking up the parents on every call, so no cached value can go stale.
 */
#include "engine/GameObject.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/FocusHint.h"
#include "engine/RectTransform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"

namespace eng {

GameObject::GameObject(World& world, std::string name)
    : world_(&world), id_(world.registerObject(this)), name_(std::move(name)) {}

GameObject::~GameObject() {
    // Children first, so a child's lookup of its parent during teardown never sees a dead object.
    children_.clear();
    // The world still lists this object while its children and components are destroyed; the id is
    // given up last.
    components_.clear();
    world_->unregisterObject(id_);
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_) return false;
    return true;
}

Vec3 GameObject::worldPosition() const {
    return worldPlace().position;
}

GameObject::WorldPlace GameObject::worldPlace() const {
    // With a parent at x 10 and scale 2, a local x of 3 and scale of 0.5 give a world x of 16 and
    // a scale of 1.
    return parent_ ? placedUnder(parent_->worldPlace()) : WorldPlace{position, scale};
}

Vec3 GameObject::worldScale() const {
    if (!parent_) return scale;
    Vec3 ps = parent_->worldScale();
    return {ps.x * scale.x, ps.y * scale.y, ps.z * scale.z};
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    // Has to be read before the flag changes. Under an inactive parent both readings are false, so
    // no hooks run.
    bool wasActive = activeInHierarchy();
    activeSelf_ = on;
    world_->markDirty();
    if (!born_) return;
    bool nowActive = activeInHierarchy();
    if (wasActive != nowActive) propagateActivation(nowActive);
}

// Runs the hooks of a subtree whose active-in-hierarchy state just changed. Activation goes
// parents first (created, then enabled, per component); deactivation the same order.
void GameObject::propagateActivation(bool nowActive) {
    // A doomed object is never woken, but deactivation still passes through so enabled components
    // get their onDisabled.
    if (pendingDestroy_ && nowActive) return;
    // A hook may attach components and reallocate the vector. The reference stays good because
    // each component has its own heap allocation.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        if (nowActive) {
            if (!c.created_) {
                c.created_ = true;
                c.onCreated();
            }
            // Asked again because onCreated may have switched this object or a parent off.
            if (c.enabled_ && !c.enabledCalled_ && activeInHierarchy()) {
                c.enabledCalled_ = true;
                c.onEnabled();
            }
        } else if (c.enabledCalled_) {
            // Cleared before the call, so a hook that triggers another deactivation doesn't get
            // onDisabled twice.
            c.enabledCalled_ = false;
            c.onDisabled();
        }
    }
    // A hook above may have switched this object off again or added children; index loop on
    // purpose.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        GameObject& ch = *children_[i];
        // A child switched off by its own flag was inactive before and stays so.
        if (!ch.activeSelf_) continue;
        if (nowActive && !activeInHierarchy()) break;
        ch.propagateActivation(nowActive);
    }
}

GameObject& GameObject::addChild(std::string name) {
    return addChild(std::make_unique<GameObject>(*world_, std::move(name)));
}

GameObject& GameObject::addChild(std::unique_ptr<GameObject> child) {
    GameObject& ref = *child;
    child->parent_ = this;
    children_.push_back(std::move(child));
    // Comes after the parent link and the insertion, so hooks run with the child already in its
    // place.
    if (born_) world_->bear(ref);
    return ref;
}

template <class T> void GameObject::rememberAs(Component& c) {
    // The first match keeps the slot, in line with get(), which casts the stored pointer back to
    // T.
    Component*& slot = hot_[HotComponent<T>::slot];
    if (!slot && dynamic_cast<T*>(&c)) slot = &c;
}

void GameObject::remember(Component& c) {
    rememberAs<RectTransform>(c);
    rememberAs<Canvas>(c);
    rememberAs<UIText>(c);
    rememberAs<UIImage>(c);
    rememberAs<UIButton>(c);
    rememberAs<SpriteRenderer>(c);
    rememberAs<BoxCollider2D>(c);
    rememberAs<FocusHint>(c);
    rememberAs<Camera>(c);
}

void GameObject::attach(std::unique_ptr<Component> comp) {
    comp->object_ = this;
    Component& c = *comp;
    // Done before the hooks, so onCreated can already find its own component through get().
    remember(c);
    components_.push_back(std::move(comp));
    world_->markDirty();
    // On an inactive object the hooks wait until propagateActivation reaches the component.
    if (born_ && activeInHierarchy() && !pendingDestroy_) {
        c.created_ = true;
        c.onCreated();
        if (c.enabled_ && !c.enabledCalled_ && activeInHierarchy()) {
            c.enabledCalled_ = true;
            c.onEnabled();
        }
    }
}

GameObject* GameObject::find(const std::string& n) const {
    for (auto& ch : children_) {
        if (ch->name_ == n) return ch.get();
        // A match deep inside an earlier child wins over a later direct child.
        if (auto* f = ch->find(n)) return f;
    }
    return nullptr;
}

GameObject* GameObject::findPath(const std::string& p) const {
    const GameObject* cur = this;
    std::size_t start = 0;
    // Only the first child of each name is followed, without backtracking. A trailing slash leaves
    // start equal to the size, which substr still accepts, and looks for a child with an empty
    // name.
    while (cur && start <= p.size()) {
        std::size_t slash = p.find('/', start);
        std::string part =
            p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const GameObject* next = nullptr;
        for (auto& ch : cur->children_)
            if (ch->name_ == part) {
                next = ch.get();
                break;
            }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<GameObject*>(cur == this ? nullptr : cur);
}

std::string GameObject::path() const {
    if (!parent_) return name_;
    return parent_->path() + "/" + name_;
}

void GameObject::runDisable() {
    // Goes by enabledCalled_ alone, so inactive branches can be walked without effect.
    for (auto& c : components_)
        if (c->enabledCalled_) {
            c->enabledCalled_ = false;
            c->onDisabled();
        }
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i]->runDisable();
}

void GameObject::runDestroyHooks() {
    for (auto& c : components_)
        if (c->created_) c->onDestroyed();
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i]->runDestroyHooks();
}

void GameObject::markDestroyed() {
    // Set on every descendant because attach and propagateActivation check only the object's own
    // flag.
    pendingDestroy_ = true;
    for (auto& ch : children_)
        ch->markDestroyed();
}

} // namespace eng
