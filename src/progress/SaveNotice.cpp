/*
 * Polls the store's count of failure runs on each update and raises the notice when that count
 * passes the number already told. Creation sets the texts and hides the notice; Close hides it
 * again but leaves the told count alone, so the same run cannot reopen it.
 */
#include "progress/SaveNotice.h"
#include "platform/GameObject.h"
#include "platform/Platform.h"
#include <nlohmann/json.hpp>

namespace game {

void SaveNotice::onCreated() {
    if (!platform().device.japanese()) TextLocarize();
    Show(false);
}

void SaveNotice::onUpdate() {
    const eng::KeyValueStore* store = platform().store.get();
    if (!store) return;
    const int spells = store->failureSpells();
    if (spells <= toldSpells_) return;
    // Recorded along with showing: with 2 told and 3 counted, the next update finds 3 <= 3 and
    // returns.
    toldSpells_ = spells;
    platform().log.line("SaveNotice: progress cannot be saved yet; told the player");
    Show(true);
}

void SaveNotice::ButtonControl(const std::string& type) {
    if (type == "Close") Show(false);
}

void SaveNotice::Show(bool shown) {
    if (SaveAlert) SaveAlert->setActive(shown);
    if (canvas) canvas->setEnabled(shown);
}

void SaveNotice::TextLocarize() {
    if (SaveIndex) SaveIndex->text = "Progress Not Saved";
    if (SaveDiscript)
        SaveDiscript->text = "Your progress cannot be saved yet:\nthere may be no room to store "
                             "it.\nThe game keeps trying and saves it\nas soon as it can.";
    if (SaveLink) SaveLink->text = "Close";
}

void SaveNotice::dumpFields(nlohmann::json& out) const {
    out["toldSpells"] = toldSpells_;
}

} // namespace game
