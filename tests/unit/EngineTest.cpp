// The engine's contract: hook order, schedules owned by objects, touch hit order.
#include "desktop/SdlRenderer.h"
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
#include "engine/World.h"
#include "headless/SilentAudio.h"
#include "unit/EngineFixture.h"
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <utility>

using namespace eng;

namespace {

// Checks the engine's observable behaviour by driving a world with no game in it and comparing
// what came out with an expected list, count or rectangle. A probe component appends each hook it
// gets to a shared event list, and two others count the steps their coroutines take, so the order
// and the frame of a callback become plain values. Most tests build objects, clear the list to
// drop the setup hooks, act, step the world and compare. Stepping matters: schedules advance and
// destroyed objects are removed only inside a step, so an expectation placed before it states what
// must not have happened yet. The last tests swap in a recording renderer and a slow reference
// calculation to check drawing and world positions.
struct Fixture : engine_test::EngineFixture {
    std::vector<std::string> events;
};

// Writes every hook it gets into the fixture's event list as "<tag>:<hook>".
class Recorder : public Component {
  public:
    Recorder(std::vector<std::string>& ev, std::string tag) : ev_(ev), tag_(std::move(tag)) {}
    std::function<void()> onTouch;

  protected:
    void onCreated() override { ev_.push_back(tag_ + ":created"); }
    void onEnabled() override { ev_.push_back(tag_ + ":enabled"); }
    void onDisabled() override { ev_.push_back(tag_ + ":disabled"); }
    void onDestroyed() override { ev_.push_back(tag_ + ":destroyed"); }
    void onTouchReleased() override {
        ev_.push_back(tag_ + ":touch");
        if (onTouch) onTouch();
    }
    void onQuitting() override { ev_.push_back(tag_ + ":quit"); }
    // Logs the width read at the moment of the hook, so the test also proves that the device
    // already carries the new size when components are told.
    void onScreenChanged() override {
        ev_.push_back(tag_ + ":screen " + std::to_string(platform().device.screenWidth));
    }

  private:
    std::vector<std::string>& ev_;
    std::string tag_;
};

using Events = std::vector<std::string>;

} // namespace

// The builder adds components to a live-looking tree, but their hooks are held back until it
// returns. Then each component gets created and enabled as a pair before the next one starts, in
// the order it was added, with an object's own components ahead of its children's.
TEST(EngineHooks, InstantiateRunsCreatedThenEnabledParentsFirst) {
    Fixture f;
    f.world->instantiate([&](GameObject& root) {
        root.add<Recorder>(f.events, "root.a");
        root.add<Recorder>(f.events, "root.b");
        auto& child = root.addChild("child");
        child.add<Recorder>(f.events, "child");
        auto& off = root.addChild("off");
        // Switched off before the recorder is added, so this component gets neither created nor
        // enabled; its absence from the expected list is part of the check.
        off.setActive(false);
        off.add<Recorder>(f.events, "off");
        child.addChild("grandchild").add<Recorder>(f.events, "grand");
        EXPECT_TRUE(f.events.empty()) << "no hook may run while a template builds";
    });
    EXPECT_EQ(f.events,
              (Events{"root.a:created", "root.a:enabled", "root.b:created", "root.b:enabled",
                      "child:created", "child:enabled", "grand:created", "grand:enabled"}));
}

// Every component hears of a new shape before any placement runs (the placements read what
// screen fitting works out there); placements run parents first, on inactive objects too.
TEST(EngineHooks, ReshapeTellsEveryComponentThenRunsThePlacementsInTreeOrder) {
    Fixture f;
    int placed = 0;
    f.world->instantiate([&](GameObject& root) {
        // Makes a placement for the given tag. The tag is captured by value because the returned
        // function runs again from reshape, long after this builder and its locals are gone; f and
        // placed belong to the test and can be captured by reference.
        auto place = [&](const char* tag) {
            return [&f, &placed, tag](GameObject& o) {
                ++placed;
                // Copies the current screen width into x, which gives the test a position that
                // shows which size the placement saw: 1170 after the reshape, not the 640 of the
                // fixture.
                o.position.x = static_cast<float>(o.world().platform().device.screenWidth);
                f.events.push_back(std::string(tag) + ":place");
            };
        };
        placeBy(root, place("root"));
        root.add<Recorder>(f.events, "root");
        auto& off = root.addChild("off");
        off.setActive(false);
        placeBy(off, place("off"));
        off.add<Recorder>(f.events, "off");
    });
    EXPECT_EQ(placed, 2) << "a placement runs once when it is added";
    // Drops the created and enabled hooks and the two placement runs of the setup, so the list
    // below holds the reshape alone.
    f.events.clear();
    ASSERT_TRUE(f.world->reshape(1170, 2532));
    // Both screen hooks come before both placements, and the inactive object takes part in each
    // round although it has never been created or enabled.
    EXPECT_EQ(f.events, (Events{"root:screen 1170", "off:screen 1170", "root:place", "off:place"}));
    EXPECT_EQ(f.platform.device.screenHeight, 2532);
    EXPECT_EQ(f.world->find("off")->position.x, 1170.0f);

    f.events.clear();
    // Three refusals: a zero width, a negative height and a width that is too large. The good
    // height of 100 in the first and last pair shows that one bad side is enough.
    for (auto [w, h] : {std::pair{0, 100}, std::pair{100, -1}, std::pair{20000, 100}})
        EXPECT_FALSE(f.world->reshape(w, h)) << w << "x" << h;
    EXPECT_TRUE(f.events.empty()) << "a refused size tells nobody";
    EXPECT_EQ(f.platform.device.screenWidth, 1170);
}

// Created runs once in a component's life, on the first activation that reaches it through the
// whole parent chain; later activations run enabled only. The inner object here starts inactive,
// so its first activation comes late.
TEST(EngineHooks, SetActiveOnASubtreeAndTheFirstActivation) {
    Fixture f;
    GameObject* off = nullptr;
    GameObject* child = nullptr;
    f.world->instantiate([&](GameObject& root) {
        child = &root.addChild("child");
        child->add<Recorder>(f.events, "child");
        off = &child->addChild("off");
        off->setActive(false);
        off->add<Recorder>(f.events, "off");
    });
    f.events.clear();
    child->setActive(false);
    // The inner recorder is silent because it was never enabled, so there is nothing to disable.
    EXPECT_EQ(f.events, (Events{"child:disabled"}));
    f.events.clear();
    off->setActive(true); // parent still inactive: nothing runs yet
    EXPECT_TRUE(f.events.empty());
    child->setActive(true);
    // The child was created during the setup and is only enabled again, while the inner object
    // gets its held-back created first. Its own flag was set two steps earlier, but it took the
    // parent's activation to make it count.
    EXPECT_EQ(f.events, (Events{"child:enabled", "off:created", "off:enabled"}));
}

TEST(EngineHooks, DestroyRunsDisabledThenDestroyedAtTheEndOfTheFrame) {
    Fixture f;
    GameObject* root = &f.world->instantiate([&](GameObject& r) {
        r.add<Recorder>(f.events, "root");
        r.addChild("child").add<Recorder>(f.events, "child");
    });
    f.events.clear();
    f.world->destroy(root);
    EXPECT_TRUE(f.events.empty()) << "destruction waits for the end of the frame";
    EXPECT_EQ(f.world->find("child"), nullptr) << "a destroyed object is gone for lookups at once";
    f.frames(1);
    // Two full passes over the tree: everything is disabled, parents first, before the first
    // destroyed hook runs. A component can thus still meet its whole subtree undestroyed while it
    // handles disabled.
    EXPECT_EQ(f.events,
              (Events{"root:disabled", "child:disabled", "root:destroyed", "child:destroyed"}));
    EXPECT_TRUE(f.world->roots().empty());
}

TEST(EngineHooks, QuittingRunsOnceOnEveryCreatedComponent) {
    Fixture f;
    f.world->instantiate([&](GameObject& r) { r.add<Recorder>(f.events, "root"); });
    f.events.clear();
    f.world->runQuitHooks();
    // The second call must add nothing; the single event expected below covers both calls.
    f.world->runQuitHooks();
    EXPECT_EQ(f.events, (Events{"root:quit"}));
}

namespace {

class Worker : public Component {
  public:
    int steps = 0;
    int* alsoCount = nullptr; // outlives the worker, for tests that destroy it
    std::vector<double> times;
    // Takes one step at once, one after the wait and one at the end of the frame it resumed in, so
    // the count tells how far it got: 1, 2 or 3. The coroutine reaches its members through the
    // worker itself, so it must not be resumed once the worker is destroyed.
    Routine run(double wait) {
        step();
        co_await WaitSeconds{wait};
        // Taken straight after the wait, before the next suspension, so it is the time of the
        // frame that resumed the routine.
        times.push_back(world().time());
        step();
        co_await WaitEndOfFrame{};
        step();
    }

  private:
    void step() {
        ++steps;
        if (alsoCount) ++*alsoCount;
    }
};

} // namespace

TEST(EngineSchedules, RoutineWaitsTheSimulatedSeconds) {
    Fixture f;
    auto& obj = f.world->createObject("w");
    auto& w = obj.add<Worker>();
    f.world->startRoutine(obj, w.run(0.5));
    EXPECT_EQ(w.steps, 1) << "a routine runs synchronously to its first wait";
    // 29 frames come to about 0.483 s, just short of the wait; the thirtieth reaches 0.5 s.
    f.frames(29);
    EXPECT_EQ(w.steps, 1);
    f.frames(1);
    EXPECT_EQ(w.steps, 3) << "resumed at 0.5 s and again at the end of that frame";
    ASSERT_EQ(w.times.size(), 1u);
    EXPECT_NEAR(w.times[0], 0.5, 1e-6);
    // A finished routine is dropped from the world's count, not kept until its owner dies.
    EXPECT_EQ(f.world->routineCount(), 0u);
}

// Starts one of each kind of schedule on the same owner, destroys it while all three are pending,
// then runs well past every due time.
TEST(EngineSchedules, DestroyingTheOwnerCancelsRoutinesInvokesAndTweens) {
    Fixture f;
    auto& obj = f.world->createObject("w");
    auto& w = obj.add<Worker>();
    int steps = 0;
    // The count has to live in the test, since the worker and its own counter are gone when the
    // result is read.
    w.alsoCount = &steps;
    int invoked = 0, updates = 0, completes = 0;
    f.world->startRoutine(obj, w.run(0.5));
    f.world->invoke(obj, 0.2, [&] { ++invoked; });
    TweenParams p;
    p.time = 1;
    p.onUpdate = [&](float) { ++updates; };
    p.onComplete = [&] { ++completes; };
    f.world->tween(obj, p);
    // Three frames are 0.05 s: the tween is under way, but the invoke at 0.2 s, the routine's wait
    // of 0.5 s and the tween's end at 1 s are all still ahead.
    f.frames(3);
    int updatesBefore = updates;
    f.world->destroy(&obj);
    // Two seconds, longer than the latest due time, so anything that survived the owner would show
    // up in the counts.
    f.frames(120);
    EXPECT_EQ(steps, 1) << "no routine step after the owner died";
    EXPECT_EQ(invoked, 0);
    EXPECT_EQ(completes, 0);
    EXPECT_LE(updates, updatesBefore + 1) << "the frame of the destroy may still update once";
    // Zero counts show that the entries themselves were removed, beyond the callbacks staying
    // silent.
    EXPECT_EQ(f.world->routineCount(), 0u);
    EXPECT_EQ(f.world->pendingInvokeCount(), 0u);
    EXPECT_TRUE(f.world->tweens().empty());
}

// The callback destroys the object whose tween is calling it, so the world must cope with its
// schedules changing while it is walking through them.
TEST(EngineSchedules, ACompletionCallbackMayDestroyItsOwnOwner) {
    Fixture f;
    auto& obj = f.world->createObject("w");
    obj.add<Recorder>(f.events, "w");
    int completes = 0;
    GameObject* self = &obj;
    World* world = f.world.get();
    world->tweenScale(obj, {2, 2, 1}, 0.1, 0, [&] {
        ++completes;
        world->destroy(self);
        // A second tween started from the callback on the dying object never runs.
        TweenParams p;
        p.onComplete = [&] { ++completes; };
        // The lookup may or may not still yield the dying object. Either way the count must stay
        // at 1: with no object nothing is started, and a tween that is started goes down with its
        // owner.
        if (GameObject* alive = ObjRef(self).get()) world->tween(*alive, p);
    });
    f.frames(30);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(f.world->find("w"), nullptr);
    EXPECT_EQ(f.events.back(), "w:destroyed");
}

TEST(EngineSchedules, TweensAndRoutinesPauseWhileTheOwnerIsInactive) {
    Fixture f;
    auto& obj = f.world->createObject("w");
    auto& w = obj.add<Worker>();
    f.world->startRoutine(obj, w.run(0.1));
    obj.setActive(false);
    f.frames(60);
    // The 0.1 s ran out long ago in these 60 frames, but the routine is held at its first wait.
    EXPECT_EQ(w.steps, 1);
    obj.setActive(true);
    // One frame adds only 1/60 s, far less than the wait, so reaching 3 steps shows that the
    // deadline passed while the object was inactive and only the resumption was held back.
    f.frames(1);
    EXPECT_EQ(w.steps, 3);
}

TEST(EngineSchedules, LinearTweenEndsExactlyOnItsTarget) {
    Fixture f;
    auto& obj = f.world->createObject("w");
    std::vector<float> values;
    TweenParams p;
    p.from = 255;
    p.to = 0;
    p.delay = 0.5;
    p.time = 2;
    p.onUpdate = [&](float v) { values.push_back(v); };
    f.world->tween(obj, p);
    // About 0.483 s, inside the delay of 0.5 s, so not even the start value may be reported.
    f.frames(29);
    EXPECT_TRUE(values.empty()) << "nothing during the delay";
    // Brings the total to 229 frames, about 3.8 s, past the end at 0.5 + 2 = 2.5 s.
    f.frames(200);
    ASSERT_FALSE(values.empty());
    // Compared exactly, not within a tolerance: the last update must deliver the target itself and
    // not the nearest value a frame happened to hit.
    EXPECT_EQ(values.back(), 0.0f);
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_LE(values[i], values[i - 1]);
}

namespace {

// Makes a touchable world object: a 2 x 2 collider takes the touch and the recorder beside it logs
// it. Adding the recorder to a live world logs created and enabled at once, so callers clear the
// list afterwards.
GameObject& button(World& world, const std::string& name, Vec3 pos, std::vector<std::string>& ev) {
    auto& o = world.createObject(name);
    o.position = pos;
    o.add<BoxCollider2D>().size = {2, 2};
    o.add<Recorder>(ev, name);
    return o;
}

} // namespace

TEST(EngineTouch, TheColliderNearestTheCameraTakesTheTouch) {
    Fixture f;
    f.world->createObject("cam").add<Camera>().orthographicSize = 5.68f;
    auto& back = button(*f.world, "back", {0, 0, 0}, f.events);
    // Smaller z is nearer the camera, so this one at -5 covers the other at 0.
    auto& blocker = button(*f.world, "blocker", {0, 0, -5}, f.events);
    Vec2 centre = f.world->view().worldToScreen({0, 0});
    f.events.clear();
    EXPECT_EQ(f.world->tap(centre), "blocker");
    // Disables the collider alone. The recorder on the same object stays enabled, so no disabled
    // event appears, unlike the setActive call further down, which switches off the whole object.
    blocker.get<BoxCollider2D>()->setEnabled(false);
    EXPECT_EQ(f.world->tap(centre), "back");
    blocker.get<BoxCollider2D>()->setEnabled(true);
    blocker.setActive(false);
    EXPECT_EQ(f.world->tap(centre), "back");
    EXPECT_EQ(f.events, (Events{"blocker:touch", "back:touch", "blocker:disabled", "back:touch"}));
    (void)back;
}

TEST(EngineTouch, ATouchMustBeginAndEndOnTheSameCollider) {
    Fixture f;
    f.world->createObject("cam").add<Camera>().orthographicSize = 5.68f;
    // The centres are 4 apart and each collider is 2 wide, so the two cannot overlap and the touch
    // clearly moves from one to the other.
    button(*f.world, "a", {-2, 0, 0}, f.events);
    button(*f.world, "b", {2, 0, 0}, f.events);
    f.events.clear();
    f.world->touchDown(f.world->view().worldToScreen({-2, 0}));
    // The release is over the second button, but neither gets the touch: the first was left and
    // the second was never pressed.
    EXPECT_EQ(f.world->touchUp(f.world->view().worldToScreen({2, 0})), std::nullopt);
    EXPECT_TRUE(f.events.empty());
}

TEST(EngineTouch, UiButtonsAreAboveTheWorldAndImagesBlockWhatIsBeneath) {
    Fixture f;
    f.world->createObject("cam").add<Camera>().orthographicSize = 5.68f;
    button(*f.world, "world", {0, 0, 0}, f.events);
    std::string clicked;
    GameObject* panel = nullptr;
    f.world->instantiate([&](GameObject& root) {
        root.setName("Canvas");
        root.add<Canvas>();
        RectTransform::stretch(root);
        auto& b = root.addChild("Btn");
        b.add<RectTransform>().sizeDelta = {200, 100};
        b.add<UIImage>();
        auto& ub = b.add<UIButton>();
        ub.argument = "start";
        ub.onClick = [&](const std::string& a) { clicked = a; };
        // Added after the button, so as a later sibling it lies in front. It starts inactive to
        // let the first tap through to the button.
        panel = &root.addChild("Panel");
        RectTransform::stretch(*panel);
        panel->add<UIImage>().color = {0, 0, 0, 0.5f};
        panel->setActive(false);
    });
    Vec2 centre = f.world->view().worldToScreen({0, 0});
    f.events.clear();
    EXPECT_EQ(f.world->tap(centre), "Btn");
    EXPECT_EQ(clicked, "start");
    panel->setActive(true);
    clicked.clear();
    // The panel has an image but no button, so it is reported as the object hit while no click
    // runs.
    EXPECT_EQ(f.world->tap(centre), "Panel") << "a full-screen image in front swallows the touch";
    EXPECT_TRUE(clicked.empty());
    // The world object under the same point got neither tap, which shows that the canvas is asked
    // first.
    EXPECT_TRUE(f.events.empty());
}

namespace {

class Waiter : public Component {
  public:
    int steps = 0;
    // The flag is taken as a shared pointer by value, so the coroutine holds a share of it. The
    // wait keeps just a raw pointer, which stays valid for as long as the routine exists.
    Routine onFlag(std::shared_ptr<bool> flag) {
        co_await WaitFlag{flag.get()};
        ++steps;
    }
    Routine onCondition(std::shared_ptr<int> counter) {
        WaitUntil w{[counter] { return *counter >= 3; }};
        co_await w;
        ++steps;
    }
};

} // namespace

TEST(EngineSchedules, FlagAndConditionWaitsResumeOnceTheyHold) {
    Fixture f;
    auto& obj = f.world->createObject("w");
    auto& w = obj.add<Waiter>();
    auto flag = std::make_shared<bool>(false);
    auto counter = std::make_shared<int>(0);
    f.world->startRoutine(obj, w.onFlag(flag));
    f.world->startRoutine(obj, w.onCondition(counter));
    // Both routines are waiting side by side; below, each condition is met in turn, so a step
    // count of 1 and then 2 shows that one does not wake the other.
    f.frames(5);
    EXPECT_EQ(w.steps, 0);
    *flag = true;
    f.frames(1);
    EXPECT_EQ(w.steps, 1);
    *counter = 3;
    f.frames(1);
    EXPECT_EQ(w.steps, 2);
    EXPECT_EQ(f.world->routineCount(), 0u);
}

TEST(EngineText, AHeightLimitedBoxDrawsALongTextSmaller) {
    Fixture f;
    // Resources come first, because the renderer is built on a reference to them. The fixture
    // supplies neither, and this test needs real text measurement to fit the box.
    f.platform.resources = std::make_unique<Resources>(REVERSI_DEFAULT_ASSET_DIR, &f.platform.log);
    f.platform.renderer =
        SdlRenderer::createOffscreen(640, 1136, *f.platform.resources, f.platform.log);
    UIText* box = nullptr;
    f.world->instantiate([&](GameObject& root) {
        root.add<Canvas>();
        RectTransform::stretch(root);
        auto& o = root.addChild("Box");
        o.add<RectTransform>().sizeDelta = {480, 40};
        box = &o.add<UIText>();
        box->fontSize = 24;
        box->fitHeight = true;
        box->maxHeight = 300;
        box->minFontSize = 14;
    });
    box->text = "短いお知らせです。";
    // The size is worked out during the step, so each change of text needs a frame before the font
    // size and height are read.
    f.frames(1);
    EXPECT_EQ(box->shownFontSize(), 24);
    float shortHeight = box->gameObject().get<RectTransform>()->sizeDelta.y;
    EXPECT_GT(shortHeight, 20);
    EXPECT_LT(shortHeight, 60);

    std::string longText;
    for (int i = 0; i < 12; ++i)
        longText += "新しいステージを追加しました。ぜひ遊んでみてください。\n";
    box->text = longText;
    f.frames(1);
    // Each of the twelve lines has 27 full-width characters. At one em each that is 27 x 24 = 648,
    // wider than the 480 of the box, so the lines wrap and the text outgrows the limit of 300
    // unless the font shrinks.
    EXPECT_LT(box->shownFontSize(), 24);
    EXPECT_GE(box->shownFontSize(), 14);
    EXPECT_LE(box->gameObject().get<RectTransform>()->sizeDelta.y, 300);

    box->text = "短いお知らせです。";
    f.frames(1);
    EXPECT_EQ(box->shownFontSize(), 24) << "a shorter text goes back to the full size";
}

// The view keeps the camera it found; whatever it asked before, the answer stays the first
// enabled camera on an active object in tree order.
TEST(EngineView, TheMainCameraIsTheFirstEnabledOneOnAnActiveObject) {
    Fixture f;
    auto& a = f.world->createObject("a");
    auto& first = a.add<Camera>();
    // One view is held for the whole test, so a camera remembered by an earlier question is still
    // there to mislead a later one.
    const WorldView& view = f.world->view();
    EXPECT_EQ(view.mainCamera(), &first);
    first.setEnabled(false);
    EXPECT_EQ(view.mainCamera(), nullptr);
    first.setEnabled(true);
    a.setActive(false);
    EXPECT_EQ(view.mainCamera(), nullptr);
    a.setActive(true);
    EXPECT_EQ(view.mainCamera(), &first);

    auto& b = f.world->createObject("b");
    auto& second = b.add<Camera>();
    EXPECT_EQ(view.mainCamera(), &first);
    first.setEnabled(false);
    EXPECT_EQ(view.mainCamera(), &second);
    // The one found last is not the answer once an earlier one is back.
    first.setEnabled(true);
    EXPECT_EQ(view.mainCamera(), &first);
    f.world->destroy(&a);
    // Carries out the destroy. The first camera was enabled until then, so the second can only be
    // the answer because the first is gone; the reference to the first must not be used after
    // this.
    f.world->step(0.02);
    EXPECT_EQ(view.mainCamera(), &second);
}

namespace {

class TaggedButton : public UIButton {};

// The old way down the chain, level by level, which positions must keep matching to the bit.
Vec3 positionByRecursion(const GameObject& o);
// Multiplies the scales axis by axis from the root down. The order of the products matters, since
// grouping them differently can round differently in the last bit.
Vec3 scaleByRecursion(const GameObject& o) {
    if (!o.parent()) return o.scale;
    Vec3 ps = scaleByRecursion(*o.parent());
    return {ps.x * o.scale.x, ps.y * o.scale.y, ps.z * o.scale.z};
}
// Adds the local offset, stretched by the parent's full scale, to the parent's position. With a
// parent at x = 1 and scale 2, a local x of 3 gives 1 + 3 x 2 = 7. An object's own scale does not
// move it.
Vec3 positionByRecursion(const GameObject& o) {
    if (!o.parent()) return o.position;
    Vec3 pp = positionByRecursion(*o.parent());
    Vec3 ps = scaleByRecursion(*o.parent());
    return {pp.x + o.position.x * ps.x, pp.y + o.position.y * ps.y, pp.z + o.position.z * ps.z};
}

// Keeps every sprite drawn, in order, with where it went.
class SpriteLog : public IRenderer {
  public:
    struct Drawn {
        // Used as an identity to compare, not owned; the test keeps the sprites alive while it
        // reads the log.
        const SpriteData* sprite;
        Rect dst;
    };
    std::vector<Drawn> drawn;
    int width() const override { return 640; }
    int height() const override { return 1136; }
    // Starting a frame empties the log, so it holds the sprites of the latest frame only.
    void begin(Color) override { drawn.clear(); }
    void drawSprite(const Sprite& s, Rect dst, Color) override { drawn.push_back({s.get(), dst}); }
    void fillRect(Rect, Color) override {}
    void drawText(const std::string&, Rect, float, Color, Align, bool) override {}
    // Counts bytes, not characters, which is enough for a renderer whose text nobody looks at.
    float textWidth(std::string_view run, float px, bool) override {
        return static_cast<float>(run.size()) * px;
    }
    float lineHeight(float px, bool) override { return px; }
    void present() override {}
    bool savePng(const std::string&) override { return false; }
};

// A sprite with a size and no picture. The size is what its rectangle on screen is worked out
// from, and the log never looks at pixels.
Sprite pictureOf(int w, int h) {
    auto d = std::make_shared<SpriteData>();
    d->width = w;
    d->height = h;
    return d;
}

} // namespace

TEST(EngineObjects, AskingForAComponentFindsTheFirstOfItsKindDerivedOnesToo) {
    Fixture f;
    auto& o = f.world->createObject("o");
    // Asked before there is a button on purpose: the miss must not be remembered once one is
    // added.
    EXPECT_EQ(o.get<UIButton>(), nullptr);
    o.add<Recorder>(f.events, "r");
    auto& tagged = o.add<TaggedButton>();
    o.add<UIButton>();
    // The derived button was added before the plain one, so it wins; the recorder in front of it
    // is not a button and is passed over.
    EXPECT_EQ(o.get<UIButton>(), &tagged) << "the first that is a button, of a derived class";
    EXPECT_EQ(o.get<TaggedButton>(), &tagged);
    EXPECT_EQ(o.get<UIText>(), nullptr);
    auto& text = o.add<UIText>();
    EXPECT_EQ(o.get<UIText>(), &text) << "one added later is found";
    EXPECT_NE(o.get<Recorder>(), nullptr);
    const GameObject& constant = o;
    EXPECT_EQ(constant.get<UIButton>(), &tagged);
}

TEST(EngineObjects, WorldPositionsComeOutToTheBitAsLevelByLevel) {
    Fixture f;
    // Deeper than any scene, odd scales and offsets: the sums must round as they always did.
    GameObject* o = &f.world->createObject("root");
    o->position = {0.1f, -3.7f, 2.0f};
    o->scale = {1.3f, 0.7f, 1.1f};
    std::vector<GameObject*> chain{o};
    for (int i = 1; i < 80; ++i) {
        o = &o->addChild("n" + std::to_string(i));
        // The remainders 7, 5, 3 and 4 keep the pattern of offsets and scales from repeating soon.
        // For i = 8 the x offset is 0.37 x 1 - 1.1 = -0.73.
        o->position = {0.37f * static_cast<float>(i % 7) - 1.1f, 0.013f * static_cast<float>(i),
                       -0.25f};
        o->scale = {i % 5 == 0 ? 1.1f : 0.97f, i % 3 == 0 ? 1.05f : 1.0f, i % 4 == 0 ? 1.2f : 0.9f};
        chain.push_back(o);
    }
    for (GameObject* g : chain) {
        Vec3 want = positionByRecursion(*g), got = g->worldPosition();
        // Compares the bytes, which is stricter than comparing floats: 0 and -0 count as different
        // here. It relies on the vector having no padding between or after its members.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << g->name();
    }
}

// Renders once into the log and checks two things: which sprites were drawn in what order, and
// that each went to the same rectangle the view reports for its object.
TEST(EngineView, SpritesAreDrawnWhereTheirObjectsAreInOrderFartherFirst) {
    Fixture f;
    f.platform.renderer = std::make_unique<SpriteLog>();
    auto& log = static_cast<SpriteLog&>(*f.platform.renderer);
    Sprite a = pictureOf(100, 50), b = pictureOf(40, 40), c = pictureOf(20, 80);
    auto& cam = f.world->createObject("cam");
    cam.add<Camera>().orthographicSize = 5.68f;
    auto& board = f.world->createObject("board");
    board.position = {0.5f, -1.0f, 0};
    board.scale = {1.5f, 1.5f, 1};
    struct Placed {
        const char* name;
        Sprite sprite;
        Vec3 position;
        int order;
        bool active = true, destroyed = false;
    };
    // Listed out of drawing order, so tree order alone cannot pass. The two ties share z = 0 and
    // must stay in this order, and the one at z = 5 is the farthest yet comes last, because its
    // order of 1 outranks depth.
    std::vector<Placed> sprites = {
        {"front", a, {1, 0, -1}, 0},
        {"back", b, {-1, 1, 2}, 0},
        {"tie1", c, {0, 0, 0}, 0},
        {"tie2", c, {0.2f, 0, 0}, 0},
        {"above", b, {0, -2, 5}, 1},
        {"off", a, {0, 0, 0}, 0, false},
        {"going", a, {0, 0, 0}, 0, true, true},
    };
    std::map<std::string, GameObject*> objects;
    for (const Placed& s : sprites) {
        auto& holder = board.addChild(std::string(s.name) + "-holder");
        // Uneven on purpose: with the board's 1.5 a sprite ends up scaled by 0.75 across and 3
        // down, so a mixed-up axis or a skipped level would show. Depth keeps a scale of 1, so the
        // z values stay comparable as listed.
        holder.scale = {0.5f, 2.0f, 1};
        auto& o = holder.addChild(s.name);
        o.position = s.position;
        auto& sr = o.add<SpriteRenderer>();
        sr.sprite = s.sprite;
        sr.order = s.order;
        // Switches off the holder, not the sprite's own object, so the sprite has to be left out
        // because of its parent.
        if (!s.active) holder.setActive(false);
        // No step follows, so the object still exists when the frame is rendered and must be
        // skipped merely for being marked.
        if (s.destroyed) f.world->destroy(&holder);
        objects[s.name] = &o;
    }
    f.world->render(*f.platform.renderer);
    // Order first, then farther (larger z) first, then tree order.
    const std::vector<std::string> want = {"back", "tie1", "tie2", "front", "above"};
    ASSERT_EQ(log.drawn.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        GameObject& o = *objects[want[i]];
        auto rect = f.world->view().screenRect(o);
        ASSERT_TRUE(rect);
        EXPECT_EQ(log.drawn[i].sprite, o.get<SpriteRenderer>()->sprite.get()) << want[i];
        EXPECT_FLOAT_EQ(log.drawn[i].dst.x, rect->x) << want[i];
        EXPECT_FLOAT_EQ(log.drawn[i].dst.y, rect->y) << want[i];
        EXPECT_FLOAT_EQ(log.drawn[i].dst.w, rect->w) << want[i];
        EXPECT_FLOAT_EQ(log.drawn[i].dst.h, rect->h) << want[i];
    }
}
