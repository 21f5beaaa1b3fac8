/*
 * Steps the shared page number and brings the title, background picture and page buttons into line
 * with it.
 */
#include "screens/HowtoMng.h"
#include "app/StaticsRegistry.h"
#include "engine/World.h"
#include <nlohmann/json.hpp>

namespace game {

int HowtoMng::pageNo = 0;

namespace {
const StaticsRegistry::Entry statics{&HowtoMng::resetStatics, &HowtoMng::registerState};
} // namespace

void HowtoMng::registerState(eng::World& world) {
    world.registerState("HowtoMng.pageNo", [] { return nlohmann::json(pageNo); });
}

void HowtoMng::PageCtr(const std::string& btn) {
    if (btn == "Prev")
        --pageNo;
    else if (btn == "Next")
        ++pageNo;
    // A pageNo of -1 would become the largest size_t here, so the two size checks also turn away
    // negative pages.
    auto page = static_cast<std::size_t>(pageNo);
    if (TopTitle && page < TopSprite.size()) TopTitle->sprite = TopSprite[page];
    if (auto* own = gameObject().get<eng::SpriteRenderer>(); own && page < BackSprite.size())
        own->sprite = BackSprite[page];
    // pageNo is not clamped: hiding one button on page 0 and the other on page 3 is what bounds
    // it.
    if (PageBtn[0]) PageBtn[0]->setActive(pageNo != 0);
    if (PageBtn[1]) PageBtn[1]->setActive(pageNo != 3);
}

} // namespace game
