// Escape with two back controls that a touch both reaches, on different layers (two canvases
// of different sort order, a canvas over the world, two world objects at different depths):
// it presses the one on top, whichever of them was made first.
#include "platform/BoxCollider2D.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/FocusHint.h"
#include "platform/RectTransform.h"
#include "platform/UIButton.h"
#include "platform/World.h"
#include "unit/EngineFixture.h"
#include <gtest/gtest.h>

using namespace eng;

namespace {

// A back control on a layer: a UI button on a canvas of the given sort order, or a world
// button at depth z (nearer the camera for smaller z). Neither covers the other.
struct Layer {
    const char* name;
    bool ui;
    int sortOrder; // UI
    float z;       // world
    float x;       // where it stands, apart from the other
};

struct Fixture : engine_test::EngineFixture {
    std::vector<std::string> pressed;
    Fixture() { world->createObject("cam").add<Camera>().orthographicSize = 5.68f; }

    void backControl(const Layer& l) {
        if (l.ui) {
            auto& canvas = world->createObject(std::string(l.name) + "Canvas");
            canvas.add<Canvas>().sortOrder = l.sortOrder;
            RectTransform::stretch(canvas);
            auto& b = world->createObject(l.name, &canvas);
            auto& rt = b.add<RectTransform>();
            rt.sizeDelta = {120, 80};
            rt.anchoredPosition = {l.x * 100, 0};
            auto& button = b.add<UIButton>();
            std::string name = l.name;
            button.onClick = [this, name](const std::string&) { pressed.push_back(name); };
            b.add<FocusHint>().cancel = true;
        } else {
            auto& o = world->createObject(l.name);
            o.position = {l.x, 0, l.z};
            o.add<BoxCollider2D>().size = {1.0f, 0.6f};
            o.add<Touched>(pressed);
            o.add<FocusHint>().cancel = true;
        }
    }

    // Counts the touches a world object takes.
    class Touched : public Component {
      public:
        explicit Touched(std::vector<std::string>& log) : log_(log) {}

      protected:
        void onTouchReleased() override { log_.push_back(gameObject().name()); }

      private:
        std::vector<std::string>& log_;
    };
};

} // namespace

TEST(KeyFocusLayers, EscapePressesTheTopmostOfTwoReachableBackControls) {
    struct Case {
        Layer top, below;
    };
    const Case cases[] = {
        {{"HighCanvas", true, 5, 0, -2}, {"LowCanvas", true, 1, 0, 2}},
        {{"HighCanvas", true, 0, 0, -2}, {"LowCanvas", true, -3, 0, 2}},
        {{"Ui", true, 0, 0, -2}, {"World", false, 0, -6, 2}},
        {{"Near", false, 0, -6, -2}, {"Far", false, 0, 0, 2}},
        {{"Near", false, 0, 1, -2}, {"Far", false, 0, 4, 2}},
    };
    for (const Case& c : cases) {
        for (bool topFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.top.name) + " over " + c.below.name +
                         (topFirst ? ", made first" : ", made last"));
            Fixture f;
            f.backControl(topFirst ? c.top : c.below);
            f.backControl(topFirst ? c.below : c.top);
            f.frames(1);
            int reachable = 0;
            for (const auto& s : f.world->focus().stops())
                reachable += s.reachable ? 1 : 0;
            ASSERT_EQ(reachable, 2) << "both back controls take a touch";
            f.world->keyDown(Key::Escape);
            f.frames(1);
            EXPECT_EQ(f.pressed, std::vector<std::string>{c.top.name});
        }
    }
}
