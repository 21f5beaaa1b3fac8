/*
 * Shows the stored settings by hiding, in each group of buttons, the one whose index equals the
 * group's stored value.
 */
#include "progress/SettingMng.h"
#include "engine/BoxCollider2D.h"
#include "engine/GameObject.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "progress/StoreKeys.h"

namespace game {

namespace {

// Switches picture and collider together, leaving the object itself active; a component the button
// lacks is skipped.
void showButton(eng::GameObject& button, bool on) {
    if (auto* sr = button.get<eng::SpriteRenderer>()) sr->setEnabled(on);
    if (auto* c = button.get<eng::BoxCollider2D>()) c->setEnabled(on);
}

} // namespace

void SettingMng::onCreated() {
    SetCtr();
}

void SettingMng::SetCtr() {
    const std::pair<std::vector<eng::ObjRef>*, const char*> groups[] = {
        {&LvBtns, keys::setStageLv},
        {&SetBtns0, keys::setSaveMode},
        {&SetBtns1, keys::setPutMode},
        {&SetBtns2, keys::setOpenMode},
    };
    auto& store = *platform().store;
    for (auto& [buttons, key] : groups) {
        // Bring back the button an earlier call hid: when setSaveMode goes from 0 to 1, button 0
        // returns here before button 1 is hidden below.
        for (auto& b : *buttons)
            if (b) showButton(*b, true);
        int value = store.getInt(key);
        // A stored value without a button selects nothing rather than reaching past the group.
        if (value >= 0 && static_cast<std::size_t>(value) < buttons->size() && (*buttons)[value])
            showButton(*(*buttons)[value], false);
    }
}

} // namespace game
