// The match's hot paths: one turn check over the 64 cells, one computer pick, and a whole
// headless match in simulated time (the player takes the lowest legal cell).
#include "../tests/unit/TestWorld.h"
#include "match/BoxMng.h"
#include "match/GmMng.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include <benchmark/benchmark.h>

namespace {

// root and gm point into tw's world, so they hold only while this Board lives. tw is a member and
// is therefore ready before the constructor body uses it.
struct Board {
    Board() {
        game::DataMng::Load(*tw.platform.store, tw.platform.log);
        root = &tw.world->instantiate(layout::MatchScene);
        gm = root->get<game::GmMng>();
    }
    testing_world::TestWorld tw;
    eng::GameObject* root;
    game::GmMng* gm;
};

void BM_TurnCheck(benchmark::State& state) {
    Board b;
    for (auto _ : state) {
        game::GmMng::turn = false; // Init flips it: a check of the player's turn
        b.gm->Init();
        benchmark::DoNotOptimize(game::GmMng::pFlag);
    }
}
BENCHMARK(BM_TurnCheck);

void BM_ComputerPick(benchmark::State& state) {
    Board b;
    // The fixed seed starts each level from the same random sequence, so repeated runs compare.
    eng::Random random(1);
    const std::vector<int> candidates{9, 12, 19, 26, 33, 37, 44, 51, 54};
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(b.gm->Pick(candidates, level, random));
}
BENCHMARK(BM_ComputerPick)->Arg(0)->Arg(1)->Arg(2);

void BM_WholeMatch(benchmark::State& state) {
    testing_world::TestWorld tw;
    game::DataMng::Load(*tw.platform.store, tw.platform.log);
    tw.platform.store->setInt(game::keys::setStageLv, 2);
    int moves = 0;
    for (auto _ : state) {
        eng::GameObject* root = &tw.world->instantiate(layout::MatchScene);
        while (!tw.world->find("ResultScene")) {
            eng::GameObject* pick = nullptr;
            // On the player's turn the scan goes up from Box0 and stops at the first cell whose
            // collider is enabled: with 19 and 26 open it taps 19. Otherwise pick stays null and
            // only time moves.
            if (game::GmMng::turn)
                for (int i = 0; i < 64 && !pick; ++i) {
                    eng::GameObject* cell = root->find("Box" + std::to_string(i));
                    if (cell->get<game::BoxMng>()->myCol->enabled()) pick = cell;
                }
            if (pick) {
                tw.tap(*pick);
                ++moves;
            }
            tw.advance(0.25);
        }
        // Both scenes must go before the next match: a ResultScene left behind would end the next
        // while loop before its first pass.
        tw.world->destroy(tw.world->find("ResultScene"));
        tw.world->destroy(root);
        tw.advance(1.0 / 60.0);
    }
    // kAvgIterations divides the total by the matches played, so 90 taps over 3 matches show as
    // 30.
    state.counters["player_moves"] = benchmark::Counter(moves, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeMatch)->Unit(benchmark::kMillisecond);

} // namespace
