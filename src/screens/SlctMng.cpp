/*
 * Keeps the shown stage page, its background and the two page buttons in step with pageNo.
 */
#include "screens/SlctMng.h"
#include "app/StaticsRegistry.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include "match/GmMng.h"
#include <nlohmann/json.hpp>

namespace game {

int SlctMng::pageNo = 0;

namespace {
const StaticsRegistry::Entry statics{&SlctMng::resetStatics, &SlctMng::registerState};
} // namespace

void SlctMng::resetStatics() {
    pageNo = 0;
}

void SlctMng::registerState(eng::World& world) {
    world.registerState("SlctMng.pageNo", [] { return nlohmann::json(pageNo); });
}

void SlctMng::onCreated() {
    // Lets the result screen hide, show or destroy stage select through GmMng.
    GmMng::SelectScene = &gameObject();
    pageNo = 0;
}

void SlctMng::PageCtr(const std::string& btn) {
    auto page = [](int n) { return static_cast<std::size_t>(n); };
    // The old page must be hidden before pageNo changes, or its index would be lost and both pages
    // could show.
    if (SlctObj[page(pageNo)]) SlctObj[page(pageNo)]->setActive(false);
    if (btn == "Prev")
        --pageNo;
    else if (btn == "Next")
        ++pageNo;
    // The buttons only offer the page that exists; keep the page in range all the same.
    if (pageNo < 0) pageNo = 0;
    // "Next" on page 1 gives 2 and is pulled back to 1; the two-entry arrays below are indexed
    // without a check.
    if (pageNo > 1) pageNo = 1;
    if (auto* sr = gameObject().get<eng::SpriteRenderer>()) sr->sprite = BackSprite[page(pageNo)];
    if (SlctObj[page(pageNo)]) SlctObj[page(pageNo)]->setActive(true);
    if (PageBtn[0]) PageBtn[0]->setActive(pageNo == 1);
    if (PageBtn[1]) PageBtn[1]->setActive(pageNo == 0);
}

} // namespace game
