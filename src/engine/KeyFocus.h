#pragma once
#include "engine/Math.h"
#include "engine/Ref.h"
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace eng {

class World;
class GameObject;
class IRenderer;
class FocusHint;
enum class Key;

// Keyboard play: a focus that moves over what a touch could press on the topmost screen, and
// keys that press it. A focus stop is an active object with an enabled 2D collider or UI
// button whose touch area has its centre on the screen, does not cover the whole screen (that
// is a blocker, not a button), and takes a touch at that centre (nothing lies in front); the
// layout's FocusHint adds a grid's resting cells and marks the back control. Pressing is a
// real touch at the stop's centre, so a key reaches only what a touch would, through the
// same handler.
//
// The focus ring shows from the first key on and hides when the mouse (a touch) is used; the
// first key while it is hidden only shows it. When the focused object stops being a stop (a
// new screen covers it, it goes away), the focus moves to the stop nearest to where it was,
// preferring stops that take touches now.
class KeyFocus {
  public:
    explicit KeyFocus(World& world) : world_(world) {}

    // A key of this frame. Escape presses the back control only where escapePressesCancel
    // (a platform whose back key is Escape keeps that key to itself).
    void handle(Key key);
    // A touch (the mouse) was used: the ring hides until the next key.
    void hideRing();
    // Follows the screens at the end of a frame in which something changed.
    void refresh();
    // Draws the ring around the focused stop, if it shows.
    void draw(IRenderer& renderer) const;

    // The object the ring shows on, or nullptr while the ring is hidden or the focus rests
    // on nothing that can be pressed.
    GameObject* focused() const;
    bool ringShown() const { return shown_; }
    // A key was used in this run; until then the focus costs nothing.
    bool engaged() const { return engaged_; }

    bool escapePressesCancel = true;
    // Paints the ring around a rectangle in screen pixels; the game gives it its own look.
    std::function<void(IRenderer&, Rect)> ringPainter;

    struct Stop {
        GameObject* object;
        Rect rect;      // touch area in screen pixels
        bool reachable; // a touch at its centre would press it now
        const FocusHint* hint;
    };
    // Every focus stop now, in Tab order.
    std::vector<Stop> stops() const;

    // --- what an accessibility layer reads of the focus model ---
    // How the game names a stop: its name in the game's language (the state may be part of
    // it), a role word the layer maps ("button", "gridcell", "switch", "radio"; empty for a
    // plain button) and, for a switch or a radio, whether it is on (checked). An empty name
    // falls back to the text the stop shows (a UI button's label).
    struct Description {
        std::string name;
        std::string role;
        bool on = false;
        std::string group; // a grid member: the grid's name; a radio: its choice's name
    };
    std::function<Description(const GameObject&, bool reachable)> describe;
    // What the topmost screen shows besides its buttons, for a reader: its heading first,
    // then lines of text (a page's rules, the score and whose turn it is). `screen` is the
    // root object of the screen whose stops take touches now.
    struct Text {
        std::string role; // "heading" or "text"
        std::string text;
        std::optional<Rect> rect; // where it shows, in screen pixels, if it has one place
    };
    std::function<std::vector<Text>(const GameObject& screen)> screenTexts;
    // Receives the stops, as one compact JSON text, whenever they change (end of frame; while
    // a tween moves things only right after input or once a second). Set by a driver whose
    // page keeps such a layer; unset, nothing is worked out.
    std::function<void(const std::string&)> publisher;
    // The stops as published: {"focus","items":[{"col","gname","grid","id","name","on",
    // "r":[x,y,w,h],"radio","reach","role","row"}],"lang","screen","texts":[{"name","r",
    // "role"}]} with rectangles in screen pixels; "screen" is the id of the root object of
    // the screen in front (null while nothing takes a touch).
    std::string describeStops() const;
    // Called by the world at the end of a frame in which something changed; returns false
    // when it put the work off (things are moving), so the world asks again.
    bool publishIfChanged(bool moving, double now);
    // The layer's element `id` got the focus: the ring goes there (if it is a stop).
    bool focusObject(std::uint64_t id);
    // The layer's element `id` was activated: the same press as Enter on it, which is a real
    // touch at its centre (nothing happens where a touch would do nothing).
    bool pressObject(std::uint64_t id);

  private:
    enum class Dir { Up, Down, Left, Right };
    // The first key (or layer element) used: from then on the focus follows the screens.
    void engage();
    void press(const Stop& stop);
    void move(Dir dir);
    void step(int delta);
    void pressCancel();
    // Makes the focus rest on a stop (the nearest to the last one), if there is any.
    void settle(const std::vector<Stop>& stops);
    const Stop* current(const std::vector<Stop>& stops) const;
    void focusOn(const Stop& stop);

    World& world_;
    ObjRef focus_;
    ObjRef focusScreen_; // the root object of the focused stop's screen
    std::optional<Rect> lastRect_;
    bool shown_ = false;
    bool engaged_ = false; // a key was used in this run: from then on the focus follows
    std::map<std::string, bool> gridLive_;
    // Stops the focus left because a screen was laid over them, newest last: when that
    // screen goes, the focus goes back to where it was.
    std::vector<ObjRef> behind_;
    std::string published_;
    double publishedAt_ = -1e9;
};

} // namespace eng
