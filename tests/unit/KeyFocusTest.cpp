// Keyboard focus: which objects are stops, spatial moves and the Tab order, keys that press
// only what a touch would reach, the grid that comes back to life, Escape and the mouse.
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/FocusHint.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/World.h"
#include "headless/SilentAudio.h"
#include "unit/EngineFixture.h"
#include <gtest/gtest.h>

using namespace eng;

namespace {

// Counts the touches its object takes.
class Pressed : public Component {
  public:
    explicit Pressed(std::vector<std::string>& log) : log_(log) {}

  protected:
    void onTouchReleased() override { log_.push_back(gameObject().name()); }

  private:
    std::vector<std::string>& log_;
};

struct Fixture : engine_test::EngineFixture {
    std::vector<std::string> pressed;
    Fixture() { world->createObject("cam").add<Camera>().orthographicSize = 5.68f; }
    // A 1 x 0.6 world button at (x, y, z).
    GameObject& button(const std::string& name, Vec3 at, bool on = true) {
        auto& o = world->createObject(name);
        o.position = at;
        auto& c = o.add<BoxCollider2D>();
        c.size = {1.0f, 0.6f};
        c.setEnabled(on);
        o.add<Pressed>(pressed);
        return o;
    }
    GameObject& blocker(float z) {
        auto& o = world->createObject("Blocker");
        o.position = {0, 0, z};
        o.add<BoxCollider2D>().size = {6.4f, 20.0f};
        o.add<Pressed>(pressed);
        return o;
    }
    void key(Key k) {
        world->keyDown(k);
        frames(1);
    }
    std::string focused() const {
        GameObject* f = world->focus().focused();
        return f ? f->name() : "";
    }
    std::vector<std::string> stopNames() const {
        std::vector<std::string> out;
        for (auto& s : world->focus().stops())
            out.push_back(s.object->name());
        return out;
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST(KeyFocus, StopsAreWhatATouchReachesInReadingOrder) {
    Fixture f;
    f.button("B", {1.5f, 2, 0});
    f.button("A", {-1.5f, 2.1f, 0}); // the same row, a little higher: still left first
    f.button("C", {0, 0, 0});
    f.button("Off", {0, -1, 0}, false);
    f.button("Gone", {0, -2, 0}).setActive(false);
    f.button("OffScreen", {0, -9, 0});
    f.blocker(5); // behind everything: a blocker is never a stop
    EXPECT_EQ(f.stopNames(), (Names{"A", "B", "C"}));

    // A blocker in front takes every touch: nothing beneath is a stop any more.
    auto& front = f.blocker(-5);
    EXPECT_TRUE(f.stopNames().empty());
    front.setActive(false);
    // A full-screen UI image swallows touches to the world too.
    auto& canvas = f.world->createObject("Canvas");
    canvas.add<Canvas>();
    RectTransform::stretch(canvas);
    auto& panel = f.world->createObject("Panel", &canvas);
    RectTransform::stretch(panel);
    panel.add<UIImage>();
    EXPECT_TRUE(f.stopNames().empty());
    auto& ok = f.world->createObject("Ok", &panel);
    ok.add<RectTransform>().sizeDelta = {200, 80};
    ok.add<UIButton>();
    EXPECT_EQ(f.stopNames(), (Names{"Ok"}));
}

TEST(KeyFocus, ArrowsMoveByScreenPlaceTabWrapsAndTheFirstKeyOnlyShows) {
    Fixture f;
    // Two rows of three, and one button below, a little right of the middle.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            f.button(std::string(1, static_cast<char>('a' + r * 3 + c)),
                     {(static_cast<float>(c) - 1) * 1.5f, 2 - static_cast<float>(r) * 1.2f, 0});
    f.button("low", {0.2f, -1.5f, 0});
    f.frames(1);
    EXPECT_EQ(f.focused(), "");
    f.key(Key::Right);
    EXPECT_EQ(f.focused(), "a") << "the first key shows the ring where the focus starts";
    struct Step {
        Key key;
        const char* to;
    };
    for (auto [key, to] : std::vector<Step>{{Key::Right, "b"},
                                            {Key::Right, "c"},
                                            {Key::Right, "c"}, // no wrap
                                            {Key::Down, "f"},
                                            {Key::Down, "low"},
                                            {Key::Up, "e"},
                                            {Key::Left, "d"},
                                            {Key::Up, "a"},
                                            {Key::Up, "a"},
                                            {Key::ShiftTab, "low"}, // Tab wraps both ways
                                            {Key::Tab, "a"},
                                            {Key::Tab, "b"}}) {
        f.key(key);
        EXPECT_EQ(f.focused(), to);
    }
    EXPECT_TRUE(f.pressed.empty()) << "moving presses nothing";
    f.key(Key::Enter);
    f.key(Key::Space);
    EXPECT_EQ(f.pressed, (Names{"b", "b"}));
}

TEST(KeyFocus, AKeyPressesOnlyWhatATouchWouldReach) {
    Fixture f;
    f.button("a", {-1, 0, 0});
    f.button("b", {1, 0, 0});
    f.key(Key::Tab);
    f.key(Key::Tab);
    ASSERT_EQ(f.focused(), "b");
    // A screen laid in front: "b" is out of reach, so the focus leaves it for what the new
    // screen offers, and Enter presses that, never "b".
    f.blocker(-5);
    f.button("top", {1.2f, 1, -6});
    f.frames(1);
    EXPECT_EQ(f.focused(), "top");
    f.key(Key::Enter);
    EXPECT_EQ(f.pressed, (Names{"top"}));
    // Nothing at all to press: the focus waits, and keys do nothing.
    f.world->find("top")->setActive(false);
    f.frames(1);
    EXPECT_EQ(f.focused(), "");
    f.key(Key::Enter);
    f.key(Key::Right);
    EXPECT_EQ(f.pressed, (Names{"top"}));
}

TEST(KeyFocus, AGridRestsWhileOffAndTheFocusGoesToItsNearestLiveCellWhenItWakes) {
    Fixture f;
    f.blocker(1); // the board's background, behind the cells
    std::vector<GameObject*> cells;
    for (int i = 0; i < 9; ++i) {
        auto& c = f.button("Cell" + std::to_string(i),
                           {static_cast<float>(i % 3 - 1), 1 - static_cast<float>(i / 3), 0},
                           i == 0 || i == 8);
        auto& h = c.add<FocusHint>();
        h.grid = "Board";
        h.row = i / 3;
        h.column = i % 3;
        cells.push_back(&c);
    }
    f.button("Menu", {2.5f, 3, 0});
    f.frames(1);
    EXPECT_EQ(f.stopNames().size(), 10u) << "every cell, also those that take no touch now";
    f.key(Key::Tab);
    EXPECT_EQ(f.focused(), "Cell0") << "the first key settles on a cell that takes touches";
    f.key(Key::Right);
    EXPECT_EQ(f.focused(), "Cell1");
    f.key(Key::Enter); // a resting cell: the touch goes to the background, as a touch would
    EXPECT_EQ(f.pressed, (Names{"Blocker"}));
    f.key(Key::Down);
    f.key(Key::Right);
    EXPECT_EQ(f.focused(), "Cell5");
    // The other side's turn: no cell takes touches; then the player's turn gives two new
    // legal cells, and the focus goes to the one nearest where it was.
    for (auto* c : cells)
        c->get<BoxCollider2D>()->setEnabled(false);
    f.frames(1);
    EXPECT_EQ(f.focused(), "Cell5") << "resting cells keep the focus";
    cells[3]->get<BoxCollider2D>()->setEnabled(true);
    cells[2]->get<BoxCollider2D>()->setEnabled(true);
    f.frames(1);
    EXPECT_EQ(f.focused(), "Cell2");
    // Moving onto a resting cell in the same turn is the player's choice and stays.
    f.key(Key::Down);
    f.frames(2);
    EXPECT_EQ(f.focused(), "Cell5");
    // A screen in front of the board: its cells are covered, not resting.
    f.blocker(-5);
    f.button("Yes", {0, 0, -6});
    f.frames(1);
    EXPECT_EQ(f.stopNames(), (Names{"Yes"}));
}

TEST(KeyFocus, EscapePressesTheTopmostBackControlUnlessThePlatformKeepsIt) {
    Fixture f;
    f.button("Back", {0, -3, 0}).add<FocusHint>().cancel = true;
    f.button("Other", {0, 0, 0});
    f.key(Key::Escape);
    EXPECT_EQ(f.pressed, (Names{"Back"}));
    EXPECT_EQ(f.focused(), "") << "Escape does not show the ring";
    // A dialog in front with its own back control: that one, not the covered screen's.
    f.blocker(-5);
    f.button("No", {1, 0, -6}).add<FocusHint>().cancel = true;
    f.button("Yes", {-1, 0, -6});
    f.pressed.clear();
    f.key(Key::Escape);
    EXPECT_EQ(f.pressed, (Names{"No"}));
    f.world->focus().escapePressesCancel = false;
    f.key(Key::Escape);
    EXPECT_EQ(f.pressed, (Names{"No"}));
    EXPECT_TRUE(f.world->keyWentDown(Key::Escape)) << "the game still sees its back key";
}

TEST(KeyFocus, TheMouseHidesTheRing) {
    Fixture f;
    f.button("a", {-1, 0, 0});
    auto& b = f.button("b", {1, 0, 0});
    f.key(Key::Tab);
    EXPECT_EQ(f.focused(), "a");
    f.world->tap(*f.world->view().touchPoint(b));
    EXPECT_EQ(f.focused(), "");
    EXPECT_EQ(f.pressed, (Names{"b"}));
    f.key(Key::Enter); // shows the ring again, presses nothing
    EXPECT_EQ(f.focused(), "a");
    EXPECT_EQ(f.pressed, (Names{"b"}));
}
