/*
 * Runs the scene frame by frame: owns the object tree and lets behaviours, delayed calls,
 * routines, tweens and input act on it in a fixed order. step() drives this, and the code it calls
 * may add objects, schedules or destroy requests in the middle of a pass, so the main loops go by
 * index and re-read the size. destroy() only hides an object from lookups and queues it;
 * flushDestroyed() frees it as the frame ends. Changes raise flags through markDirty(), which
 * later decide whether the focus is refreshed and the screen redrawn.
 */
#include "engine/World.h"
#include "engine/AudioSource.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include <algorithm>
#include <nlohmann/json.hpp>

namespace eng {

namespace {
// Waits end within this much of their due time, so fixed 1/60 s frames hit 0.5 s exactly.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

// The owner is held as a reference, not a pointer, so a routine whose object is gone finds null
// and is dropped instead of resumed.
struct World::RoutineEntryImpl {
    ObjRef owner;
    Routine routine;
};

// view_ receives the world while the members declared after it are not built yet, so its
// constructor must not use them.
World::World(Platform& platform) : platform_(&platform), view_(*this, platform) {}

World::~World() {
    // Coroutine frames first: they may hold references into objects.
    routines_.clear();
    invokes_.clear();
    // roots_ is declared before objects_, so the implicit teardown would destroy the id table
    // first. Clearing here lets the objects die while every member of the world still exists.
    roots_.clear();
}

// Ids start at 1 and only grow, so an old reference can't match an object created later.
std::uint64_t World::registerObject(GameObject* obj) {
    std::uint64_t id = nextId_++;
    objects_[id] = obj;
    return id;
}

void World::unregisterObject(std::uint64_t id) {
    objects_.erase(id);
}

GameObject* World::lookup(std::uint64_t id) const {
    auto it = objects_.find(id);
    // An object marked for destruction stays in the table but reads as absent. Code that still has
    // to reach it, like flushDestroyed(), must search objects_ directly.
    if (it == objects_.end() || it->second->pendingDestroy_) return nullptr;
    return it->second;
}

// --- objects ---

void World::bear(GameObject& root) {
    // The whole tree is marked born before activation starts, so no hook run by the activation
    // meets a half-born tree.
    visit(root, [](GameObject& o) { o.born_ = true; });
    if (root.activeInHierarchy()) root.propagateActivation(true);
}

GameObject& World::instantiate(const Template& tmpl, GameObject* parent) {
    auto root = std::make_unique<GameObject>(*this, "Object");
    // The template works on a root that has no parent and isn't in roots_ yet, so find() can't see
    // the new tree while it is being built.
    if (tmpl) tmpl(*root);
    markDirty();
    if (parent) return parent->addChild(std::move(root));
    GameObject& ref = *root;
    // Attached before bear(), so hooks that search the scene can already find the object. Moving
    // the unique_ptr doesn't move the object, so `ref` stays good.
    roots_.push_back(std::move(root));
    bear(ref);
    return ref;
}

GameObject& World::createObject(std::string name, GameObject* parent) {
    // Capturing `name` by reference works because instantiate() runs the template before it
    // returns.
    return instantiate([&](GameObject& o) { o.setName(std::move(name)); }, parent);
}

void World::destroy(GameObject* obj) {
    if (!obj || obj->pendingDestroy_) return;
    toDestroy_.push_back(ObjRef(obj));
    // From now on lookups fail: references held by others read as gone, as in the engine
    // the game was designed on, while the memory stays valid until the end of the frame.
    obj->markDestroyed();
    markDirty();
}

GameObject* World::find(const std::string& name) const {
    for (auto& r : roots_) {
        if (r->pendingDestroy_) continue;
        if (r->name() == name) return r.get();
        if (auto* f = r->find(name)) return f->pendingDestroy_ ? nullptr : f;
    }
    return nullptr;
}

GameObject* World::findPath(const std::string& path) const {
    // For "Menu/Panel/Title" the root must be named "Menu" and "Panel/Title" is searched below it.
    // Without a slash, substr(0, npos) is the whole string and the root itself is the answer. If
    // several roots share the name, the next is tried when one lacks the rest.
    auto slash = path.find('/');
    std::string first = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->pendingDestroy_ || r->name() != first) continue;
        if (slash == std::string::npos) return r.get();
        if (auto* f = r->findPath(path.substr(slash + 1))) return f;
    }
    return nullptr;
}

void World::flushDestroyed() {
    // Hooks run below may call destroy() again; the size is re-read each round, so objects queued
    // that way go in this same flush.
    for (std::size_t i = 0; i < toDestroy_.size(); ++i) {
        auto it = objects_.find(toDestroy_[i].id());
        if (it == objects_.end()) continue;
        GameObject* obj = it->second;
        // An ancestor destroyed earlier in this loop took it along already.
        bool wasActive = obj->activeSelf_ && (!obj->parent_ || obj->parent_->activeInHierarchy());
        if (wasActive) obj->runDisable();
        obj->runDestroyHooks();
        // Schedules of the whole subtree are cancelled while its objects are still in memory,
        // because a coroutine frame may hold references into them.
        visit(*obj, [this](GameObject& o) { cancelOwned(o.id()); });
        if (GameObject* p = obj->parent_) {
            auto& v = p->children_;
            v.erase(std::remove_if(v.begin(), v.end(), [obj](auto& c) { return c.get() == obj; }),
                    v.end());
        } else {
            roots_.erase(std::remove_if(roots_.begin(), roots_.end(),
                                        [obj](auto& c) { return c.get() == obj; }),
                         roots_.end());
        }
    }
    toDestroy_.clear();
}

// Entries are only emptied or flagged here. The next runRoutines() or runInvokes() pass removes
// them, so the counts include them until then.
void World::cancelOwned(std::uint64_t id) {
    for (auto& r : routines_)
        if (r->owner.id() == id) r->routine.reset();
    for (auto& inv : invokes_)
        if (inv.owner.id() == id) inv.cancelled = true;
    tweens_.cancelOwnedBy(id);
}

// --- schedules ---

void World::startRoutine(GameObject& owner, Routine routine) {
    if (routine.done() || owner.pendingDestroy_) return;
    auto& p = routine.handle().promise();
    // The first wait counts from the moment the routine is handed over: a delay of 0.5 at time 2.0
    // is due at 2.5.
    if (p.kind == Routine::WaitKind::Seconds) {
        p.resumeAt = time_ + p.delay;
        p.scheduled = true;
    }
    routines_.push_back(
        std::make_unique<RoutineEntryImpl>(RoutineEntryImpl{ObjRef(&owner), std::move(routine)}));
}

// Runs twice per frame: the first pass serves every wait except end of frame, the second only that
// one. A routine started during a pass is visited in the same pass, since the size is re-read.
void World::runRoutines(bool endOfFrame) {
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        RoutineEntryImpl& e = *routines_[i];
        if (e.routine.done()) continue;
        GameObject* owner = e.owner.get();
        if (!owner) {
            e.routine.reset();
            continue;
        }
        // Only the resuming is held back, not the clock: a timed wait that ran out meanwhile is
        // due on the first pass after the object is active again.
        if (!owner->activeInHierarchy()) continue; // paused while its object is inactive
        auto& p = e.routine.handle().promise();
        bool due = false;
        switch (p.kind) {
        case Routine::WaitKind::Seconds:
            due = !endOfFrame && time_ + kTimeEpsilon >= p.resumeAt;
            break;
        case Routine::WaitKind::EndOfFrame:
            due = endOfFrame;
            break;
        case Routine::WaitKind::Until:
            // An empty condition counts as met.
            due = !endOfFrame && (!p.condition || p.condition());
            break;
        case Routine::WaitKind::None:
            due = !endOfFrame;
            break;
        }
        if (!due) continue;
        markDirty();
        // The finished wait is cleared before resuming, so it can't be mistaken for the next one.
        // A routine that then suspends without naming a wait is due in the next ordinary pass.
        p.kind = Routine::WaitKind::None;
        p.condition = nullptr;
        Routine::Handle h = e.routine.handle();
        h.resume();
        // The entries live on the heap, so `e` still holds even when the step just taken
        // started other routines and the vector grew.
        if (!e.routine.done()) {
            auto& q = e.routine.handle().promise();
            if (q.kind == Routine::WaitKind::Seconds && !q.scheduled) {
                // The next wait counts from this frame's time, not from the previous due time: due
                // at 2.5 but resumed at 2.51, a further 0.5 ends at 3.01.
                q.resumeAt = time_ + q.delay;
                q.scheduled = true;
            }
        }
    }
    // Finished entries are removed only after the loop, so indices hold while routines run.
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](auto& r) { return r->routine.done(); }),
                    routines_.end());
}

void World::invoke(GameObject& owner, double seconds, std::function<void()> fn, std::string name) {
    invokes_.push_back(Invoke{ObjRef(&owner), time_ + seconds, std::move(fn), std::move(name)});
}

void World::runInvokes() {
    // Calls added by a running call are visited in this pass too, so one that re-arms itself needs
    // a delay above kTimeEpsilon for the pass to end.
    for (std::size_t i = 0; i < invokes_.size(); ++i) {
        if (invokes_[i].cancelled || time_ + kTimeEpsilon < invokes_[i].at) continue;
        invokes_[i].cancelled = true;
        // A call whose owner is gone is dropped. Unlike a routine, it does run while its owner is
        // merely inactive.
        if (!invokes_[i].owner) continue;
        auto fn = std::move(invokes_[i].fn); // the call may add invokes and move the vector
        markDirty();
        if (fn) fn();
    }
    invokes_.erase(
        std::remove_if(invokes_.begin(), invokes_.end(), [](auto& v) { return v.cancelled; }),
        invokes_.end());
}

TweenSystem::Id World::tween(GameObject& owner, TweenParams params) {
    return tweens_.start(ObjRef(&owner), std::move(params));
}

// The thin tweens all drive one float and apply it to their target while it lives.
TweenSystem::Id World::tweenApplying(GameObject& target, float from, float to, double time,
                                     double delay, std::function<void(GameObject&, float)> apply,
                                     std::function<void()> onComplete) {
    // The tween keeps a reference rather than the object's address, so updates after the target is
    // destroyed do nothing.
    ObjRef ref(&target);
    TweenParams p;
    p.from = from;
    p.to = to;
    p.time = time;
    p.delay = delay;
    p.onUpdate = [ref, apply = std::move(apply)](float v) {
        if (GameObject* o = ref.get()) apply(*o, v);
    };
    p.onComplete = std::move(onComplete);
    return tween(target, std::move(p));
}

TweenSystem::Id World::tweenScale(GameObject& target, Vec3 to, double time, double delay,
                                  std::function<void()> onComplete) {
    // The start scale is taken now, not when the delay ends. From 1 to 3, t = 0.25 gives 1 + 2 *
    // 0.25 = 1.5.
    Vec3 from = target.scale;
    return tweenApplying(
        target, 0, 1, time, delay,
        [from, to](GameObject& o, float t) {
            o.scale = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                       from.z + (to.z - from.z) * t};
        },
        std::move(onComplete));
}

TweenSystem::Id World::tweenAlpha(GameObject& target, float to, double time, double delay,
                                  std::function<void()> onComplete) {
    // The start alpha is read from the object's own renderer or image, as when the tween starts.
    float from = 1;
    // A sprite wins over an image; with neither, the fade starts from 1, even for an object that
    // has only a text.
    if (auto* sr = target.get<SpriteRenderer>())
        from = sr->color.a;
    else if (auto* im = target.get<UIImage>())
        from = im->color.a;
    return tweenApplying(
        target, from, to, time, delay,
        [](GameObject& o, float a) {
            // Everything below the target gets the same absolute alpha, so differences between
            // children are lost on the first update.
            o.forEachInChildren<SpriteRenderer>([a](SpriteRenderer& r) { r.color.a = a; });
            o.forEachInChildren<UIImage>([a](UIImage& r) { r.color.a = a; });
            o.forEachInChildren<UIText>([a](UIText& r) { r.color.a = a; });
        },
        std::move(onComplete));
}

TweenSystem::Id World::tweenVolume(GameObject& target, float to, double time, double delay,
                                   std::function<void()> onComplete) {
    float from = 1;
    if (auto* a = target.get<AudioSource>()) from = a->volume();
    return tweenApplying(
        target, from, to, time, delay,
        [](GameObject& o, float v) {
            // The start comes from one source, but every AudioSource on the object itself is
            // driven; children are left alone.
            for (auto& c : o.components())
                if (auto* a = dynamic_cast<AudioSource*>(c.get())) a->setVolume(v);
        },
        std::move(onComplete));
}

// --- frame ---

void World::updateTree(GameObject& obj) {
    // Parents update before their children, and an inactive or destroyed object cuts off its whole
    // subtree.
    if (!obj.activeSelf_ || obj.pendingDestroy_) return;
    for (std::size_t i = 0; i < obj.components_.size(); ++i) {
        Component& c = *obj.components_[i];
        if (c.enabled_ && c.enabledCalled_ && c.wantsUpdate()) c.onUpdate();
        // A behaviour may have switched its own object off; the remaining components and the
        // children then skip this frame.
        if (!obj.activeSelf_) return;
    }
    for (std::size_t i = 0; i < obj.children_.size(); ++i)
        updateTree(*obj.children_[i]);
}

void World::step(double dt) {
    time_ += dt;
    // Keys gathered since the last frame are visible for exactly this one. A key reported during
    // the step lands in the emptied list and waits for the next.
    keysThisFrame_.swap(keysNextFrame_);
    keysNextFrame_.clear();
    if (!keysThisFrame_.empty()) {
        markDirty();
        inputSincePublish_ = true;
    }
    // Keys press like touches between frames, before any behaviour runs.
    for (Key k : keysThisFrame_)
        focus_.handle(k);

    for (std::size_t i = 0; i < roots_.size(); ++i)
        updateTree(*roots_[i]);
    if (platform_->http) platform_->http->poll();
    runInvokes();
    runRoutines(false);
    if (!tweens_.empty()) {
        markDirty();
        tweens_.step(dt);
    }
    if (platform_->audio) platform_->audio->advance(dt);

    // End of frame.
    layoutTexts();
    // The keyboard focus follows the screens, on frames in which something changed.
    if (changed_) {
        // Cleared before the refresh, so a change the refresh itself makes is kept for the next
        // frame.
        changed_ = false;
        focus_.refresh();
    }
    if (layerStale_ && focus_.publisher) {
        // When nothing could be published, the flag stays up and the next frame tries again; the
        // input mark is kept until a publish goes through.
        layerStale_ = !focus_.publishIfChanged(!tweens_.empty() && !inputSincePublish_, time_);
        if (!layerStale_) inputSincePublish_ = false;
    }
    if (!captures_.empty()) {
        // Moved out first, so captures put off below can go back into captures_ without disturbing
        // this loop.
        auto paths = std::move(captures_);
        captures_.clear();
        if (IRenderer* r = platform_->renderer.get()) {
            render(*r, false); // the game's own picture: no focus ring in it
            if (!r->picturesReady()) {
                // A capture never misses a picture: it is taken on a later frame, once
                // every picture of it has come (the browser holds the game's time meanwhile).
                for (auto& p : paths)
                    captures_.push_back(std::move(p));
                paths.clear();
            }
            for (auto& p : paths) {
                bool ok = r->capturePng(p);
                platform_->calls.record("screenshot", {{"path", p}, {"ok", ok}});
            }
        } else {
            for (auto& p : paths)
                platform_->log.line("Screen capture failed (no renderer): " + p);
        }
    }
    // Runs before the flush, so memory of objects destroyed this frame is still valid for these
    // routines; those owned by such objects are dropped.
    runRoutines(true);
    flushDestroyed();
    if (platform_->store) platform_->store->saveIfDirty(time_);
}

// --- input and drawing ---

void World::touchDown(Vec2 screen) {
    inputSincePublish_ = true;
    focus_.hideRing(); // the mouse is in use
    touchTarget_ = ObjRef(view_.hitTest(screen));
    markDirty();
}

std::optional<std::string> World::touchUp(Vec2 screen) {
    GameObject* hit = view_.hitTest(screen);
    GameObject* began = touchTarget_.get();
    touchTarget_ = ObjRef();
    markDirty();
    // A touch counts only if it ends on the object it began on. If that object was destroyed in
    // between, `began` is null and nothing is pressed.
    if (!hit || hit != began) return std::nullopt;
    // Copied before any handler runs, since a click may rename or destroy the object.
    std::string name = hit->name();
    if (auto* b = hit->get<UIButton>(); b && b->enabled() && hit->get<RectTransform>()) {
        b->click();
        return name;
    }
    if (auto* c = hit->get<BoxCollider2D>(); c && c->enabled()) {
        ObjRef ref(hit);
        // The reference is tested each round because a handler may destroy the object, which ends
        // the loop.
        for (std::size_t i = 0; ref && i < hit->components_.size(); ++i) {
            Component& comp = *hit->components_[i];
            if (comp.enabledCalled_) comp.onTouchReleased();
        }
        return name;
    }
    return name; // a blocking UI image took it and does nothing
}

std::optional<std::string> World::tap(Vec2 screen) {
    touchDown(screen);
    return touchUp(screen);
}

bool World::reshape(int width, int height) {
    if (width <= 0 || height <= 0 || width > kLargestScreenSide || height > kLargestScreenSide)
        return false;
    Platform& p = platform();
    // The renderer is asked first, so a refusal leaves the device's size untouched.
    if (p.renderer && !p.renderer->resize(width, height)) return false;
    p.device.screenWidth = width;
    p.device.screenHeight = height;
    // Collected first: a hook may add objects, which then are built at the new shape anyway.
    std::vector<ObjRef> objects;
    forEachObject([&](GameObject& o) { objects.emplace_back(&o); });
    for (auto& ref : objects)
        if (GameObject* o = ref.get())
            for (std::size_t i = 0; i < o->components().size(); ++i)
                o->components()[i]->onScreenChanged();
    // A separate pass, so every placement runs after all components have adapted to the new
    // screen.
    for (auto& ref : objects)
        if (GameObject* o = ref.get())
            for (std::size_t i = 0; i < o->components().size(); ++i)
                if (auto* placement = dynamic_cast<Placement*>(o->components()[i].get()))
                    placement->run();
    markDirty();
    return true;
}

void World::render(IRenderer& r, bool focusRing) {
    redraw_ = false;
    view_.draw(r);
    if (focusRing) focus_.draw(r);
}

void World::captureScreen(std::string path) {
    captures_.push_back(std::move(path));
}

void World::layoutTexts() {
    IRenderer* r = platform_->renderer.get();
    if (!r) return;
    forEachActive([&](GameObject& o) {
        auto* t = o.get<UIText>();
        if (!t || !t->fitHeight) return;
        auto* rt = o.get<RectTransform>();
        if (!rt) return;
        Canvas* cv = rt->canvas();
        float scale =
            cv ? cv->scaleFactor(static_cast<float>(r->width()), static_cast<float>(r->height()))
               : 1;
        // Fitting happens in screen pixels and the result is kept in canvas units: at scale 2 a
        // width of 300 is fitted as 600, and a height of 80 pixels is stored as 40.
        float w = rt->rectSize().x * scale;
        UIText::Fit& fit = t->fit_;
        // Every input of the fit is compared, so the costly measuring runs only after a change. A
        // new property that affects the fit must be added both here and to the stored values.
        bool same = fit.width == w && fit.scale == scale && fit.fontSize == t->fontSize &&
                    fit.minFontSize == t->minFontSize && fit.maxHeight == t->maxHeight &&
                    fit.bold == t->bold && fit.text == t->text;
        if (!same) {
            // A box with a height limit keeps long texts inside by drawing them smaller, and
            // what does not fit even at the smallest size ends in "…" (the renderer cuts it
            // the same way). Only the lines the box can hold are ever laid out.
            FittedText f =
                fitText(t->text, w, t->maxHeight * scale, t->fontSize,
                        std::min(t->minFontSize, t->fontSize), [&](int px) {
                            return r->fontMeasure(static_cast<float>(px) * scale, t->bold);
                        });
            fit = {t->text,      w,       scale,    t->fontSize,     t->minFontSize,
                   t->maxHeight, t->bold, f.fontPx, f.height / scale};
        }
        float h = fit.height;
        if (t->maxHeight > 0 && h > t->maxHeight) h = t->maxHeight;
        t->setShownFontSize(fit.shownPx);
        // Written only when different; otherwise each frame would mark the world dirty and the
        // screen would be redrawn without end.
        if (rt->sizeDelta.y != h) {
            rt->sizeDelta.y = h;
            markDirty();
        }
    });
}

bool World::needsRedraw() const {
    // A change the keyboard focus has not followed yet needs one more frame too.
    return redraw_ || (changed_ && focus_.engaged()) || !tweens_.empty() || !captures_.empty();
}

void World::keyDown(Key key) {
    keysNextFrame_.push_back(key);
}

bool World::keyWentDown(Key key) const {
    return std::find(keysThisFrame_.begin(), keysThisFrame_.end(), key) != keysThisFrame_.end();
}

void World::runQuitHooks() {
    if (quitHooksRun_) return;
    // Set before the hooks, so a hook that leads back here doesn't run them again. The store is
    // saved afterwards to include what the hooks changed.
    quitHooksRun_ = true;
    forEachObject([](GameObject& o) {
        for (std::size_t i = 0; i < o.components_.size(); ++i)
            if (o.components_[i]->created_) o.components_[i]->onQuitting();
    });
    if (platform_->store) platform_->store->saveIfDirty();
}

void World::registerState(const std::string& name, std::function<nlohmann::json()> getter) {
    // Registering a name again replaces its getter. Getters run only when the state is dumped, so
    // whatever they capture must live that long.
    state_[name] = std::move(getter);
}

nlohmann::json World::dumpState() const {
    nlohmann::json out = nlohmann::json::object();
    for (auto& [name, getter] : state_)
        out[name] = getter();
    return out;
}

} // namespace eng
