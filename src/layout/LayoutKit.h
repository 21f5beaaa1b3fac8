#pragma once
// Small helpers the screen layouts share.
#include "engine/RectTransform.h"
#include "engine/Ref.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include "screens/UiMng.h"
#include <string>

namespace layout {

// Adds a sprite renderer showing the named picture (none for an empty name) at a size in
// world units and a drawing order.
eng::SpriteRenderer& picture(eng::GameObject& obj, const std::string& name, eng::Vec2 size,
                             int order);

// Half the visible height in world units: the camera's size, or half the art's without one.
float halfViewHeight(const eng::World& world);

// The size of every full-screen background picture, in world units (100 logical pixels
// each); the camera's view of that height is the reference screen.
constexpr float kArtWidth = 6.4f;
constexpr float kArtHeight = 11.36f;
inline constexpr eng::Vec2 kArtSize{kArtWidth, kArtHeight};
// The same in logical pixels: the width is the one the screens are laid out for.
inline constexpr eng::Vec2 kArtPixels{static_cast<float>(game::UiMng::kTargetWidth), 1136};
// The UI canvases' reference resolution before screen fitting sets it.
inline constexpr eng::Vec2 kCanvasReference{kArtPixels.x, game::UiMng::kCanvasHeight};
// The gap between a button at the top of the screen and the top edge.
constexpr float kEdgeGap = 0.15f;
// Where the how-to screen stands until its placement runs: its top left corner on the art's.
inline constexpr eng::Vec3 kHowtoPlace{-kArtWidth * 0.5f, kArtHeight * 0.5f, -1};

// The visible area around the camera (centred on the world origin), in world units: half its
// height from screen fitting, and the top and bottom edges that touchable elements keep
// inside (below and above the margins of a very tall screen).
struct View {
    float half = kArtHeight * 0.5f;
    float top = kArtHeight * 0.5f;
    float bottom = -kArtHeight * 0.5f;
};
View view(const eng::World& world);

// The scale at which a background of the art's height covers the visible height (at least 1).
float coverScale(const eng::World& world);

// The parent's child of that name that is not on its way out, or nullptr: a placement run
// again after a reshape finds the parts it placed before by name.
eng::GameObject* childNamed(eng::GameObject& parent, const std::string& name);

// A UI element's rectangle: both anchors at `anchor` (0.5, 0.5 is the parent's centre), the
// position from there and the size, in the canvas's pixels.
eng::RectTransform& placeUi(eng::GameObject& obj, eng::Vec2 anchor, eng::Vec2 pos, eng::Vec2 size);

// The ink of the maker's notice panels and of the game's own save notice in their style.
inline constexpr eng::Color kNoticeInk = eng::Color::fromBytes(60, 44, 30);

// A text child of a notice panel, centred on `pos`, in the notices' ink.
eng::UIText& noticeText(eng::GameObject& parent, const std::string& name, eng::Vec2 pos,
                        eng::Vec2 size, int fontSize, const std::string& value, bool bold = false);

// A flat colour over a rectangle of the given size (the plain picture, tinted).
eng::SpriteRenderer& fill(eng::GameObject& obj, eng::Color color, eng::Vec2 size, int order);

// Keeps a UI image as transparent as another one: an edge fill beside a picture fades with
// the picture it extends.
class FollowAlpha : public eng::Component {
  public:
    eng::CompRef<eng::UIImage> source;
    const char* typeName() const override { return "FollowAlpha"; }

  protected:
    bool wantsUpdate() const override { return true; }
    void onUpdate() override {
        auto* own = gameObject().get<eng::UIImage>();
        if (own && source) own->color.a = source->color.a;
    }
};

} // namespace layout
