/*
 * Runs a match as a cycle driven by counting. Init switches sides and has the cells check
 * themselves; they report to SetCtr, and the 64th report shows the score and then waits for the
 * player, starts the computer's move, announces a pass or ends the match. A placement or a pass
 * leads back to Init after a delay. At the end the same counter gathers the cells' end marks
 * before EndCtr brings up the result screen. The cells write score, pFlag and enemyBox directly,
 * so what Init clears, and in which turn, decides how passes and the end are recognised.
 */
#include "match/GmMng.h"
#include "app/Screenshots.h"
#include "app/Speech.h"
#include "app/StaticsRegistry.h"
#include "engine/Platform.h"
#include "match/BoxMng.h"
#include "match/Opening.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include "screens/Functions.h"
#include "screens/ResultMng.h"
#include "screens/UiMng.h"
#include <nlohmann/json.hpp>

namespace game {

eng::ObjRef GmMng::SelectScene;
std::array<int, 2> GmMng::score{0, 0};
std::vector<int> GmMng::recOpenBox;
int GmMng::stgNo = 0;
bool GmMng::turn = true;
bool GmMng::pFlag = false;

namespace {
const StaticsRegistry::Entry statics{&GmMng::resetStatics, &GmMng::registerState};

// The music plays this loud during a match (where the player has it on), full again after.
constexpr float kMatchMusicVolume = 0.6f;
// How long a pass notice shows before the turn check of the side that moves on.
constexpr double kPassNoticeSeconds = 1.0;
} // namespace

void GmMng::resetStatics() {
    SelectScene = {};
    score = {0, 0};
    recOpenBox.clear();
    stgNo = 0;
    turn = true;
    pFlag = false;
}

void GmMng::registerState(eng::World& world) {
    // The readers fetch the statics when they are called and capture nothing, so they do not
    // depend on a live match object.
    world.registerState("GmMng.stgNo", [] { return nlohmann::json(stgNo); });
    world.registerState("GmMng.score", [] { return nlohmann::json(score); });
    world.registerState("GmMng.recOpenBox", [] { return nlohmann::json(recOpenBox); });
    world.registerState("GmMng.turn", [] { return nlohmann::json(turn); });
    world.registerState("GmMng.pFlag", [] { return nlohmann::json(pFlag); });
    world.registerState("GmMng.SelectScene", [] {
        return SelectScene ? nlohmann::json(SelectScene->name()) : nlohmann::json(nullptr);
    });
}

// Rows are ranked from most to least wanted, with the corners first and the cells diagonally next
// to them last. Each table names all 64 cells once; 99 fills up the shorter rows and matches no
// candidate, since cells end at 63. EvaluatH joins the second and third rows of EvaluatN into one,
// and likewise its fourth and fifth.
GmMng::GmMng()
    : EvaluatN{{
          {0, 7, 56, 63, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
          {2, 5, 16, 23, 40, 47, 58, 61, 99, 99, 99, 99, 99, 99, 99, 99},
          {18, 21, 42, 45, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
          {3, 4, 24, 31, 32, 39, 59, 60, 99, 99, 99, 99, 99, 99, 99, 99},
          {19, 20, 26, 27, 28, 29, 34, 35, 36, 37, 43, 44, 99, 99, 99, 99},
          {10, 11, 12, 13, 17, 22, 25, 30, 33, 38, 41, 46, 50, 51, 52, 53},
          {1, 6, 8, 15, 48, 55, 57, 62, 99, 99, 99, 99, 99, 99, 99, 99},
          {9, 14, 49, 54, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
      }},
      EvaluatH{{
          {0, 7, 56, 63, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
          {2, 5, 16, 18, 21, 23, 40, 42, 45, 47, 58, 61, 99, 99, 99, 99, 99, 99, 99, 99},
          {3, 4, 19, 20, 24, 26, 27, 28, 29, 31, 32, 34, 35, 36, 37, 39, 43, 44, 59, 60},
          {10, 11, 12, 13, 17, 22, 25, 30, 33, 38, 41, 46, 50, 51, 52, 53, 99, 99, 99, 99},
          {1, 6, 8, 15, 48, 55, 57, 62, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
          {9, 14, 49, 54, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
      }} {}

eng::Color GmMng::color(std::size_t i) const {
    if (i >= colors.size()) return eng::Color::white();
    const Rgba& c = colors[i];
    return eng::Color::fromBytes(c[0], c[1], c[2], c[3]);
}

BoxMng* GmMng::box(int i) const {
    // Also catches the -1 that Pick returns when there is no candidate.
    if (i < 0 || static_cast<std::size_t>(i) >= Boxes.size() || !Boxes[static_cast<std::size_t>(i)])
        return nullptr;
    return Boxes[static_cast<std::size_t>(i)]->get<BoxMng>();
}

void GmMng::dumpFields(nlohmann::json& out) const {
    out["enemyBox"] = enemyBox;
    out["Lv"] = Lv;
    out["setCnt"] = setCnt;
}

void GmMng::onCreated() {
    auto& p = platform();
    auto& store = *p.store;
    if (store.getInt(keys::setBgmFlag) == 0 && DataMng::mainBgm)
        DataMng::mainBgm->setVolume(kMatchMusicVolume);
    setCnt = 0;
    if (BackImage)
        if (auto* sr = BackImage->get<eng::SpriteRenderer>())
            sr->sprite = p.resources->sprite(std::to_string(stgNo));
    Lv = DataMng::StageLevel(store);
    // Keeps the layout positions as a base, so that SetCtr's shift starts from the same place each
    // time and does not add up.
    for (std::size_t i = 0; i < 2; ++i)
        if (ScrObj[i]) ScrObjPosi[i] = ScrObj[i]->position;
    score = Opening::score();
    if (BrambleObj && !Brambles.empty())
        if (auto* sr = BrambleObj->get<eng::SpriteRenderer>())
            sr->sprite = Brambles[static_cast<std::size_t>(
                p.random.range(0, static_cast<int>(Brambles.size())))];
    // These statics outlive a match, so the values left by the previous one are replaced here.
    turn = true;
    pFlag = false;
    Speech::stageOpened(p, stgNo, Lv);
}

void GmMng::Init() {
    setCnt = 0;
    // The cells add their stones again during the checks below, so the totals must start at zero.
    score = {0, 0};
    turn = !turn;
    if (TurnObj) TurnObj->sprite = nullptr;
    if (InfoBoard && InfoBoard->activeSelf()) {
        InfoBoard->setActive(false);
        if (BrambleObj) {
            if (auto* sr = BrambleObj->get<eng::SpriteRenderer>(); sr && !Brambles.empty())
                sr->sprite = Brambles[static_cast<std::size_t>(
                    platform().random.range(0, static_cast<int>(Brambles.size())))];
            BrambleObj->setActive(true);
        }
    }
    // Only the side about to be checked loses its old result; the other side's stays from the turn
    // before. SetCtr needs both to tell a single pass from the end.
    if (turn)
        pFlag = false;
    else
        enemyBox.clear();
    for (int i = 0; i < 64; ++i)
        if (BoxMng* b = box(i)) b->InstCheck();
}

void GmMng::showNotice(const eng::Sprite& pic) {
    if (BrambleObj) BrambleObj->setActive(false);
    if (InfoText) InfoText->sprite = pic;
    if (InfoBoard) InfoBoard->setActive(true);
}

void GmMng::SetCtr() {
    // Only the 64th report of a round goes on; by then every stone is counted and every legal cell
    // is known.
    if (++setCnt != 64) return;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!ScrObj[i]) continue;
        eng::Vec3 pos = ScrObjPosi[i];
        // Two-digit scores shift the display: 12 stands 0.18 to the right of the base, and 9 goes
        // back to it.
        if (score[i] >= 10 || score[i] <= -10) pos.x += 0.18f;
        ScrObj[i]->position = pos;
    }
    Functions::DispNumber(score[0], 2, ScrDigsP, UiMng::bigNums);
    Functions::DispNumber(score[1], 2, ScrDigsE, UiMng::bigNums);

    // The match goes on if either side's latest check found a move. When the player has none, the
    // computer's older list still makes it a pass; if the computer's next check also finds none,
    // both are empty and the match ends. A full board needs its own test, because an older result
    // may still be set.
    if ((pFlag || !enemyBox.empty()) && score[0] + score[1] != 64) {
        if (turn) {
            if (TurnObj) TurnObj->sprite = TurnSprite[0];
            if (!pFlag) {
                showNotice(InfoSprite[0]);
                // A pass places no stone, so no Change follows; this delayed Init is what hands
                // the turn over.
                invoke(
                    kPassNoticeSeconds, [this] { Init(); }, "Init");
                platform().log.line("Now");
                Speech::passed(platform(), true);
            } else {
                Speech::playerTurn(platform(), score);
            }
        } else {
            if (TurnObj) TurnObj->sprite = TurnSprite[1];
            if (enemyBox.empty()) {
                showNotice(InfoSprite[0]);
                invoke(
                    kPassNoticeSeconds, [this] { Init(); }, "Init");
                Speech::passed(platform(), false);
            } else {
                startRoutine(EnemyAI2());
            }
        }
        return;
    }
    if (TurnObj) TurnObj->sprite = nullptr;
    showNotice(InfoSprite[1]);
    Speech::matchOver(platform(), score);
    // The counter is reused for the end marks, and recOpenBox needs its 64 entries before the
    // cells write into it, so both steps precede the loop.
    setCnt = 0;
    recOpenBox.assign(64, 0);
    for (int i = 0; i < 64; ++i)
        if (BoxMng* b = box(i)) b->LastOpenCheck();
}

void GmMng::OpenCntCtr() {
    if (++setCnt == 64) startRoutine(EndCtr());
}

void GmMng::ColorCtr(eng::GameObject& go) {
    const bool openTint = platform().store->getInt(keys::setOpenMode) == 0;
    for (int i = 0; i < 64; ++i) {
        BoxMng* b = box(i);
        if (!b || !b->myRdr) continue;
        b->myRdr->color = openTint && b->opened() ? color(0) : eng::Color::white();
    }
    // TurnCheck comes after the loop, so the colours are reset before it whitens the cell just
    // placed.
    if (auto* placed = go.get<BoxMng>()) placed->TurnCheck();
}

eng::Routine GmMng::EndCtr() {
    ResultMng::GameScene = &gameObject();
    // The two seconds before the result screen leave time for its pictures' scaled copies.
    if (PrepareResult) PrepareResult(world());
    co_await eng::WaitSeconds{1};
    if (InfoText) InfoText->sprite = InfoSprite[2];
    if (InfoBoard) InfoBoard->setActive(true);
    world().captureScreen(Screenshots::result(platform().device));
    // A nonzero id marks the time in which leaving the match must stop the fade; onDestroyed tests
    // it.
    if (DataMng::mainBgmObj) musicFade_ = world().tweenVolume(*DataMng::mainBgmObj, 0.0f, 1.0);
    co_await eng::WaitSeconds{1};
    musicFade_ = 0; // from here the result screen restarts the music when it goes
    if (ResultScene) world().instantiate(ResultScene);
}

void GmMng::onDestroyed() {
    // Left with "Yes" during the end sequence: the fade belongs to the music's own object and
    // would silence the music with no result screen left to restart it. Stop it and keep the
    // match's volume, as leaving at any other moment does.
    if (musicFade_ == 0) return;
    // The fade is cancelled before the volume is set, or it would go on lowering it.
    world().tweens().cancel(musicFade_);
    musicFade_ = 0;
    if (platform().store->getInt(keys::setBgmFlag) == 0 && DataMng::mainBgm)
        DataMng::mainBgm->setVolume(kMatchMusicVolume);
}

int GmMng::Pick(std::vector<int> c, int level, eng::Random& random) const {
    if (c.empty()) return -1;
    const int n = static_cast<int>(c.size());
    // Each place swaps with a later one, so with two or more candidates the first in the list does
    // not stay in front. The upper bound n is exclusive.
    for (int i = 0; i < n - 1; ++i)
        std::swap(c[static_cast<std::size_t>(i)],
                  c[static_cast<std::size_t>(random.range(i + 1, n))]);
    auto firstInTable = [&c](const auto& table) {
        // The table leads the search, so at levels 1 and 2 the table's order decides between
        // candidates and the shuffle does not. With 19, 21 and 37 as candidates, both tables reach
        // 21 first. Other levels take the front of the shuffled list.
        for (const auto& row : table)
            for (int cell : row)
                for (int cand : c)
                    if (cand == cell) return cell;
        return c[0];
    };
    if (level == 1) return firstInTable(EvaluatN);
    if (level == 2) return firstInTable(EvaluatH);
    return c[0];
}

eng::Routine GmMng::EnemyAI2() {
    co_await eng::WaitSeconds{0.5};
    // Removes the trailing comma; otherwise the last piece would be empty and std::stoi would
    // throw. "19,21,37," becomes "19,21,37" and yields three numbers. The digits remain, so SetCtr
    // still sees in the player's turn that the computer had a move.
    if (!enemyBox.empty()) enemyBox.pop_back();
    std::vector<int> c;
    std::size_t start = 0;
    while (start <= enemyBox.size() && !enemyBox.empty()) {
        std::size_t comma = enemyBox.find(',', start);
        std::string piece =
            enemyBox.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        c.push_back(std::stoi(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    int pick = Pick(std::move(c), Lv, platform().random);
    if (BoxMng* b = box(pick)) b->EnemyInst();
}

} // namespace game
