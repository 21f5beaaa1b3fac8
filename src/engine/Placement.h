#pragma once
// How a layout places a world-space object from the screen's shape: run once when the object
// is built and again whenever the screen takes another shape (World::reshape), so a screen
// already on show is laid out as one built at the new shape would be.
#include "engine/Component.h"
#include "engine/GameObject.h"
#include <functional>
#include <utility>

namespace eng {

class Placement : public Component {
  public:
    std::function<void(GameObject&)> place;
    const char* typeName() const override { return "Placement"; }
    void run() {
        if (place) place(gameObject());
    }
};

// Adds the placement to the object and runs it at once.
inline Placement& placeBy(GameObject& obj, std::function<void(GameObject&)> place) {
    auto& p = obj.add<Placement>();
    p.place = std::move(place);
    p.run();
    return p;
}

} // namespace eng
