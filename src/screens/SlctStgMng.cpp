/*
 * Shows a stage's progress on its tile each time the tile is enabled, and starts a match when it
 * is touched.
 */
#include "screens/SlctStgMng.h"
#include "engine/BoxCollider2D.h"
#include "engine/Platform.h"
#include "match/GmMng.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include "screens/Functions.h"
#include "screens/UiMng.h"
#include <nlohmann/json.hpp>

namespace game {

void SlctStgMng::onCreated() {
    if (DigsObj) {
        DigsObjPosi = DigsObj->position;
        // Worked out once from the layout position; Refresh() assigns it, so repeated refreshes do
        // not push the digits further.
        DigsObjPosi.x += 0.04f;
    }
}

void SlctStgMng::onEnabled() {
    Refresh();
}

void SlctStgMng::Refresh() {
    if (No < 0 || No >= DataMng::stgCnt) return;
    const auto& row = DataMng::openPoint[static_cast<std::size_t>(No)];
    // Covers are only taken off here, not put back.
    for (std::size_t i = 0; i < 64 && i < boxes.size(); ++i)
        if (row[i] == 1 && boxes[i]) boxes[i]->setEnabled(false);
    int c = platform().store->getInt(keys::recOpenCnt(No));
    if (c == 64 && CompBtn) {
        // At 64 cells the button's own picture goes and its collider starts taking touches.
        if (auto* sr = CompBtn->get<eng::SpriteRenderer>()) sr->setEnabled(false);
        if (auto* col = CompBtn->get<eng::BoxCollider2D>()) col->setEnabled(true);
    }
    if (c > 9 && DigsObj) DigsObj->position = DigsObjPosi;
    Functions::DispNumber(c, 2, Digs, UiMng::smlNums);
}

void SlctStgMng::onTouchReleased() {
    GmMng::stgNo = No;
    if (GameScene) world().instantiate(GameScene);
}

void SlctStgMng::dumpFields(nlohmann::json& out) const {
    out["No"] = No;
}

} // namespace game
