/*
 * Plays one cell's part in a match: it finds out whether the side to move may place here, takes
 * the placement and turns the captured stones. A touch or the computer's move leads to TurnCheck,
 * whose delayed Change calls GmMng::Init, and Init has the cells run InstCheck again. The side to
 * move is read from the shared GmMng::turn, which stays unchanged until that Init. first() must
 * fill the direction lists before onCreated copies them into jointBox, because the later walks use
 * only the copy.
 */
#include "match/BoxMng.h"
#include "app/Speech.h"
#include "engine/GameObject.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "match/GmMng.h"
#include "match/Opening.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include <nlohmann/json.hpp>

namespace game {

namespace {

// A cell of the same board by number, or nullptr when the number names none.
BoxMng* sibling(const eng::GameObject& self, int number) {
    // Numbers off the board give nullptr, so first() can step past the top and bottom without a
    // test of its own.
    if (number < 0 || number > 63 || !self.parent()) return nullptr;
    eng::GameObject* o = self.parent()->find("Box" + std::to_string(number));
    return o ? o->get<BoxMng>() : nullptr;
}

} // namespace

void BoxMng::dumpFields(nlohmann::json& out) const {
    out["No"] = No;
    out["Stone"] = Stone;
}

bool BoxMng::opened() const {
    // openPoint is indexed directly by stage and cell, so both are bounded first; anything out of
    // range counts as not opened.
    if (GmMng::stgNo < 0 || GmMng::stgNo >= DataMng::stgCnt || No < 0 || No > 63) return false;
    return DataMng::openPoint[static_cast<std::size_t>(GmMng::stgNo)]
                             [static_cast<std::size_t>(No)] == 1;
}

bool BoxMng::soundOn() const {
    return platform().store->getInt(keys::setBgmFlag) == 0;
}

void BoxMng::first() {
    const std::string& name = gameObject().name();
    No = std::stoi(name.substr(name.find("Box") + 3));
    const float x = gameObject().position.x;
    enum Test { Any, Less, Greater };
    // A numeric step can wrap into another row, and the x test catches that: from cell 8 a step of
    // -1 gives 7, at the right end of the row above, whose x is not smaller, so the entry stays
    // empty. Vertical steps keep their column and need no test.
    auto fill = [&](Line& line, int step, Test test) {
        for (int k = 0; k < 7; ++k) {
            line[static_cast<std::size_t>(k)] = {};
            BoxMng* c = sibling(gameObject(), No + step * (k + 1));
            if (!c) continue;
            float cx = c->gameObject().position.x;
            if ((test == Less && !(cx < x)) || (test == Greater && !(cx > x))) continue;
            line[static_cast<std::size_t>(k)] = c;
        }
    };
    fill(jointBoxCT, -8, Any);
    fill(jointBoxCB, 8, Any);
    fill(jointBoxCL, -1, Less);
    fill(jointBoxCR, 1, Greater);
    fill(jointBoxTL, -9, Less);
    fill(jointBoxTR, -7, Greater);
    fill(jointBoxBL, 7, Less);
    fill(jointBoxBR, 9, Greater);
}

void BoxMng::onCreated() {
    myRdr = gameObject().get<eng::SpriteRenderer>();
    myCol = gameObject().get<eng::BoxCollider2D>();
    jointBox = {jointBoxCT, jointBoxCB, jointBoxCL, jointBoxCR,
                jointBoxTL, jointBoxTR, jointBoxBL, jointBoxBR};
    GmMng* m = manage.get();
    if (!m || !myRdr) return;
    auto& store = *platform().store;
    // The opened tint goes first so that the hint of an opening cell can replace it.
    if (store.getInt(keys::setOpenMode) == 0 && opened()) myRdr->color = m->color(0);
    if (store.getInt(keys::setPutMode) == 0 && Opening::isOpeningCell(No))
        myRdr->color = opened() ? m->color(2) : m->color(1);
    ShowTile();
}

void BoxMng::ShowTile() {
    GmMng* m = manage.get();
    if (!Tile || !m || !myRdr) return;
    // Opened cells show their piece of the picture only where the player asked to see them;
    // every other cell keeps it covered, also while the stone on it turns.
    const bool open = opened() && platform().store->getInt(keys::setOpenMode) == 0;
    // The hint is recognised by the renderer's colour, so callers set the colour before calling.
    // Opened counts 2 and a hint 1, so an opened cell with a hint takes look 3.
    const bool hint = Stone == 0 && (myRdr->color == m->color(1) || myRdr->color == m->color(2));
    Tile->sprite = TileSprite[(open ? 2u : 0u) + (hint ? 1u : 0u)];
}

void BoxMng::InstCheck() {
    GmMng* m = manage.get();
    if (!m) return;
    if (myCol) myCol->setEnabled(false);
    if (Stone == 0) {
        const int mine = GmMng::turn ? 1 : 2;
        const int other = GmMng::turn ? 2 : 1;
        auto& store = *platform().store;
        for (const Line& line : jointBox) {
            // A capture needs an opposing stone right beside the cell; with that settled, the walk
            // goes on from the second entry.
            BoxMng* next = line[0].get();
            if (!next || next->Stone != other) continue;
            for (std::size_t k = 1; k < 7; ++k) {
                BoxMng* c = line[k].get();
                if (!c) continue; // past the edge: every further entry is empty too
                if (c->Stone == other) continue;
                // One closed direction makes the cell legal, but the others are still walked, so a
                // cell can arrive here several times in one check.
                if (c->Stone == mine) {
                    if (GmMng::turn) {
                        if (myCol) myCol->setEnabled(true);
                        if (store.getInt(keys::setPutMode) == 0 && myRdr)
                            myRdr->color = store.getInt(keys::setOpenMode) == 0 && opened()
                                               ? m->color(2)
                                               : m->color(1);
                        GmMng::pFlag = true;
                    } else {
                        // The commas on both sides keep numbers apart: cell 8 searches for ",8,",
                        // which does not match inside ",18,".
                        std::string entry = std::to_string(No) + ",";
                        // The list holds each cell once; compare whole entries, not digits.
                        bool listed = ("," + m->enemyBox).find("," + entry) != std::string::npos;
                        if (!listed) m->enemyBox += entry;
                    }
                }
                break; // a stone of the mover or an empty cell ends this direction
            }
        }
    }
    // Counted before SetCtr, because the 64th report reads the finished totals.
    if (Stone == 1)
        ++GmMng::score[0];
    else if (Stone == 2)
        ++GmMng::score[1];
    ShowTile();
    m->SetCtr();
}

void BoxMng::onTouchReleased() {
    GmMng* m = manage.get();
    if (!m || !myCol || !myCol->enabled()) return;
    // Until the next turn check no second placement may happen: every cell stops taking
    // touches now, and the check opens the legal ones again.
    for (int i = 0; i < 64; ++i)
        if (BoxMng* b = m->box(i); b && b->myCol) b->myCol->setEnabled(false);
    // Stone must be set before TurnCheck, which copies it to the captured cells. The announcement
    // also comes first, since TurnCount counts opposing stones that TurnCheck converts.
    Stone = 1;
    if (myRdr) myRdr->sprite = StnSprite[1];
    Speech::moved(platform(), true, No, TurnCount());
    // ColorCtr ends by calling TurnCheck on this cell, so either branch runs the captures once.
    if (platform().store->getInt(keys::setPutMode) != 0)
        TurnCheck();
    else
        m->ColorCtr(gameObject());
    // The colours were reset: no cell shows a hint until the next turn check.
    for (int i = 0; i < 64; ++i)
        if (BoxMng* b = m->box(i)) b->ShowTile();
}

void BoxMng::EnemyInst() {
    Stone = 2;
    if (myRdr) myRdr->sprite = StnSprite[2];
    Speech::moved(platform(), false, No, TurnCount());
    TurnCheck();
}

// Collects the run of opposing stones in each direction, then turns the runs that end at a stone
// of the mover. From the opening position, a player's stone on 20 looks down at 28 (computer) and
// 36 (player), so 28 turns.
void BoxMng::TurnCheck() {
    const int mine = GmMng::turn ? 1 : 2;
    const int other = GmMng::turn ? 2 : 1;
    if (GmMng::turn && myRdr) myRdr->color = eng::Color::white();
    std::array<std::array<BoxMng*, 7>, 8> lines{};
    std::array<int, 8> lengths{};
    std::array<bool, 8> closed{};
    for (std::size_t d = 0; d < 8; ++d) {
        BoxMng* next = jointBox[d][0].get();
        if (!next || next->Stone != other) continue;
        for (std::size_t k = 0; k < 7; ++k) {
            BoxMng* c = jointBox[d][k].get();
            if (!c) continue;
            if (c->Stone == other) {
                lines[d][static_cast<std::size_t>(lengths[d]++)] = c;
            } else if (c->Stone == mine) {
                closed[d] = true;
                break;
            } else {
                lengths[d] = 0;
                break;
            }
        }
    }
    for (std::size_t d = 0; d < 8; ++d) {
        // A run that reaches the board edge keeps its length but is never closed, so the length
        // alone must not decide.
        if (!closed[d]) continue;
        for (int k = 0; k < lengths[d]; ++k) {
            BoxMng* c = lines[d][static_cast<std::size_t>(k)];
            // The value changes at once and only the picture follows in the routine, so the next
            // checks do not depend on the animation.
            c->Stone = Stone;
            c->startRoutine(c->StoneTurnCtr());
        }
    }
    startRoutine(Change());
}

int BoxMng::TurnCount() const {
    const int mine = GmMng::turn ? 1 : 2;
    const int other = GmMng::turn ? 2 : 1;
    int total = 0;
    for (const Line& line : jointBox) {
        int run = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            const BoxMng* c = line[k].get();
            if (!c) continue;
            if (c->Stone == other) {
                ++run;
                continue;
            }
            // A run counts only when the mover's stone closes it; an empty cell or the edge drops
            // it.
            if (c->Stone == mine) total += run;
            break;
        }
    }
    return total;
}

// Expects Stone to hold the new owner already. Towards the player the old picture shrinks to width
// 0; towards the computer the new picture grows from 0 to 1.
eng::Routine BoxMng::StoneTurnCtr() {
    eng::GameObject& go = gameObject();
    float target = 1;
    if (Stone == 1) {
        target = 0;
    } else {
        go.scale = {0, 1, 1};
        if (myRdr) myRdr->sprite = StnSprite[static_cast<std::size_t>(Stone)];
    }
    const bool sound = soundOn();
    if (sound && OpenSound && !OpenSound->isPlaying()) OpenSound->play();
    world().tweenScale(go, {target, go.scale.y, go.scale.z}, 0.5);
    co_await eng::WaitSeconds{0.75};
    if (soundOn() && OpenSound && OpenSound->isPlaying()) OpenSound->stop();
    if (myRdr) myRdr->sprite = StnSprite[static_cast<std::size_t>(Stone)];
    // A stone turned to the player's side has shrunk to nothing; it comes back at full width
    // with its new picture, or it would stay invisible for the rest of the match.
    go.scale.x = 1;
}

eng::Routine BoxMng::Change() {
    // With t at 0.5 this waits 0.5 + 0.25 = 0.75 seconds, as long as StoneTurnCtr does.
    co_await eng::WaitSeconds{static_cast<double>(t + t * 0.5f)};
    if (GmMng* m = manage.get()) m->Init();
}

void BoxMng::LastOpenCheck() {
    if (Stone == 1 && No >= 0 && No < 64 && GmMng::recOpenBox.size() == 64)
        GmMng::recOpenBox[static_cast<std::size_t>(No)] = 1;
    // Reported whatever the stone, because OpenCntCtr waits for 64 reports.
    if (GmMng* m = manage.get()) m->OpenCntCtr();
}

} // namespace game
