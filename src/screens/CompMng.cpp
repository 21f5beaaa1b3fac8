/*
 * Shows the picture for No and fades it in. The static click gates touches: false from creation
 * until the fade's callback, and again while CompMenu shares, so a touch destroys the view only
 * outside both. No must be set before creation, as the sprite is chosen just once.
 */
#include "screens/CompMng.h"
#include "app/StaticsRegistry.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include <nlohmann/json.hpp>
#include <string>

namespace game {

int CompMng::No = 0;
bool CompMng::click = false;

namespace {
const StaticsRegistry::Entry statics{&CompMng::resetStatics, &CompMng::registerState};
} // namespace

void CompMng::resetStatics() {
    No = 0;
    click = false;
}

void CompMng::registerState(eng::World& world) {
    world.registerState("CompMng.No", [] { return nlohmann::json(No); });
    world.registerState("CompMng.click", [] { return nlohmann::json(click); });
}

void CompMng::onCreated() {
    click = false;
    if (Image) Image->sprite = platform().resources->sprite(std::to_string(No));
    world().tweenAlpha(gameObject(), 1.0f, 1.0, 0, [this] { DispEnd(); });
}

void CompMng::onTouchReleased() {
    if (click) world().destroy(&gameObject());
}

} // namespace game
