#pragma once
#include "engine/GameObject.h"
#include "engine/KeyFocus.h"
#include "engine/Routine.h"
#include "engine/Tween.h"
#include "engine/WorldView.h"
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace eng {

class Platform;
class IRenderer;
class Camera;

// A template builds an object tree under the given (not yet born) root object.
using Template = std::function<void(GameObject& root)>;

// Keys the game answers: Escape is also the platform's back key; the rest move and press the
// keyboard focus.
enum class Key { Escape, Up, Down, Left, Right, Tab, ShiftTab, Enter, Space };

// The world owns the scene tree, runs the frame, holds the per-object schedules (routines,
// delayed calls, tweens) and takes the input; what the screen shows of it (conversions, hit
// testing, screen rectangles, drawing) is its view(). One frame:
//   1. onUpdate() of every enabled behaviour on an active object, in tree order;
//   2. delayed calls that are due, routines whose wait is over, tweens;
//   3. end of frame: rendering if something asked for pixels (screen capture), routines
//      waiting for the end of the frame, destruction of the objects marked for it, store save.
class World {
  public:
    explicit World(Platform& platform);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Platform& platform() const { return *platform_; }

    // --- objects ---
    // Builds a tree from the template and attaches it under `parent` (or as a scene root).
    // Created and enabled hooks run at once for every object that is active in the hierarchy.
    GameObject& instantiate(const Template& tmpl, GameObject* parent = nullptr);
    // A new empty object, born at once.
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    // Marks the subtree for destruction at the end of this frame.
    void destroy(GameObject* obj);
    GameObject* lookup(std::uint64_t id) const;
    // The first active-or-not object of that name in tree order (scene roots first).
    GameObject* find(const std::string& name) const;
    GameObject* findPath(const std::string& path) const;
    const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
    template <class F> void forEachObject(F&& f) const {
        for (auto& r : roots_)
            visit(*r, f);
    }
    // Every object active in the hierarchy, in tree order: an inactive object's subtree is
    // passed over whole (most of a scene lies in panels and screens that are off).
    template <class F> void forEachActive(F&& f) const {
        for (auto& r : roots_)
            visitActive(*r, f);
    }

    // --- time ---
    double time() const { return time_; }
    const double& timeRef() const { return time_; }

    // --- schedules owned by objects ---
    void startRoutine(GameObject& owner, Routine routine);
    void invoke(GameObject& owner, double seconds, std::function<void()> fn, std::string name = {});
    TweenSystem::Id tween(GameObject& owner, TweenParams params);
    // Thin uses of the value tween: scale, alpha of the object and its children, volume.
    TweenSystem::Id tweenScale(GameObject& target, Vec3 to, double time, double delay = 0,
                               std::function<void()> onComplete = {});
    TweenSystem::Id tweenAlpha(GameObject& target, float to, double time, double delay = 0,
                               std::function<void()> onComplete = {});
    TweenSystem::Id tweenVolume(GameObject& target, float to, double time, double delay = 0,
                                std::function<void()> onComplete = {});
    TweenSystem& tweens() { return tweens_; }
    std::size_t routineCount() const { return routines_.size(); }
    std::size_t pendingInvokeCount() const { return invokes_.size(); }

    // --- input ---
    // A touch in screen pixels (origin top-left). Returns the name of the object that
    // took the touch release, if any.
    void touchDown(Vec2 screen);
    std::optional<std::string> touchUp(Vec2 screen);
    std::optional<std::string> tap(Vec2 screen);
    // A key goes down; the world sees it in the next frame, where the keyboard focus takes it
    // before any behaviour updates.
    void keyDown(Key key);
    bool keyWentDown(Key key) const;
    KeyFocus& focus() { return focus_; }
    const KeyFocus& focus() const { return focus_; }

    // --- the screen's view: conversions, hit testing, screen rectangles, drawing ---
    const WorldView& view() const { return view_; }

    // --- frame ---
    void step(double dt);
    // Asks for the frame to be drawn and written to a PNG at the end of the frame.
    void captureScreen(std::string path);
    // Draws the scene through view() and the keyboard focus ring on top, unless it is a
    // screen capture for the game.
    void render(IRenderer& renderer, bool focusRing = true);
    // True when something changed on screen since the last render (the desktop loop sleeps
    // otherwise).
    bool needsRedraw() const;
    void markDirty() { redraw_ = changed_ = layerStale_ = true; }

    // --- the screen's shape ---
    // The screen takes another size in pixels (a viewport that changed shape): the device's
    // size and the renderer's frame change, every component hears of it (onScreenChanged,
    // tree order: screen fitting runs there), then every object's Placement runs again, in
    // tree order, active or not. False (nothing changes) for a size the renderer cannot take.
    bool reshape(int width, int height);

    // --- quitting ---
    void requestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // Calls onQuitting() on every component once.
    void runQuitHooks();

    // --- named statics shown by the automation protocol's "state" command ---
    void registerState(const std::string& name, std::function<nlohmann::json()> getter);
    nlohmann::json dumpState() const;

  private:
    friend class GameObject;
    template <class F> static void visit(GameObject& o, F&& f) {
        f(o);
        for (std::size_t i = 0; i < o.children_.size(); ++i)
            visit(*o.children_[i], f);
    }
    template <class F> static void visitActive(GameObject& o, F&& f) {
        if (!o.activeSelf_) return;
        f(o);
        for (std::size_t i = 0; i < o.children_.size(); ++i)
            visitActive(*o.children_[i], f);
    }
    std::uint64_t registerObject(GameObject* obj);
    void unregisterObject(std::uint64_t id);
    void bear(GameObject& root);
    void updateTree(GameObject& obj);
    void runRoutines(bool endOfFrame);
    void runInvokes();
    void flushDestroyed();
    void cancelOwned(std::uint64_t id);
    void layoutTexts();
    TweenSystem::Id tweenApplying(GameObject& target, float from, float to, double time,
                                  double delay, std::function<void(GameObject&, float)> apply,
                                  std::function<void()> onComplete);

    Platform* platform_;
    WorldView view_;
    std::vector<std::unique_ptr<GameObject>> roots_;
    std::unordered_map<std::uint64_t, GameObject*> objects_;
    std::uint64_t nextId_ = 1;
    double time_ = 0;

    struct RoutineEntryImpl;
    std::vector<std::unique_ptr<RoutineEntryImpl>> routines_;
    struct Invoke {
        ObjRef owner;
        double at;
        std::function<void()> fn;
        std::string name;
        bool cancelled = false;
    };
    std::vector<Invoke> invokes_;
    TweenSystem tweens_;
    std::vector<ObjRef> toDestroy_;

    KeyFocus focus_{*this};
    ObjRef touchTarget_;
    std::vector<Key> keysThisFrame_;
    std::vector<Key> keysNextFrame_;
    std::vector<std::string> captures_;
    bool redraw_ = true;
    bool changed_ = true;    // since the keyboard focus last followed the scene
    bool layerStale_ = true; // since the focus stops were last published
    bool inputSincePublish_ = false;
    bool quitRequested_ = false;
    bool quitHooksRun_ = false;
    std::map<std::string, std::function<nlohmann::json()>> state_;
};

} // namespace eng
