#pragma once
#include "engine/Component.h"
#include <string>

namespace eng {

// What a layout tells the keyboard focus about one object. Objects without a hint are still
// focus stops when a touch could reach them; the hint only adds to that.
class FocusHint : public Component {
  public:
    // Objects that share a grid name (a board's cells) are one block in the Tab order, member
    // by member in (row, column) order. They stay focus stops while their collider is off (a
    // cell that is not a legal move now), as long as nothing lies in front of them, and when
    // the grid takes touches again after a time without (the start of a player's turn) the
    // focus goes to its member nearest the last focus that takes touches.
    std::string grid;
    int row = 0;
    int column = 0;
    // Objects that share a radio name are the values of one choice. The chosen value takes
    // no touch (its collider is off), yet it stays a focus stop, so the choice can be read
    // whole, the chosen value with the others.
    std::string radio;
    // Escape presses it: the screen's own back or close control.
    bool cancel = false;
    // Where the focus goes when it comes to this screen (a question's harmless answer),
    // rather than to the stop nearest the last focus.
    bool first = false;
    const char* typeName() const override { return "FocusHint"; }
};

} // namespace eng
