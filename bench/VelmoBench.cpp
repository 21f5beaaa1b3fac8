// The maker's module reading its start-up answers: a common-information answer with many
// rows (still under the 1 MiB answer cap) is read in one frame.
#include "common/Velmo.h"
#include "engine/HttpClient.h"
#include "engine/Log.h"
#include "layout/Layouts.h"
#include <benchmark/benchmark.h>
#include <string>

namespace {

// 26,000 distinct iPad model rows, the most a 1 MiB answer holds.
void BM_CommonInfoManyRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    eng::HttpRequest req;
    req.done = true;
    req.success = true;
    req.status = 200;
    req.body = "[";
    for (int i = 0; i < rows; ++i)
        req.body += std::string(i ? "," : "") + R"({"Kind":"iPadModel","Data":"iPad)" +
                    std::to_string(i) + R"("})";
    req.body += "]";
    for (auto _ : state) {
        state.PauseTiming();
        layout::resetGameStatics();
        game::Velmo v;
        eng::Log log(false);
        state.ResumeTiming();
        v.HandleCommonInfo(req, log);
        benchmark::DoNotOptimize(game::Velmo::iPadModelList.size());
    }
}
BENCHMARK(BM_CommonInfoManyRows)->Arg(26000)->Unit(benchmark::kMillisecond);

} // namespace
