// The stored progress: defaults at load, reading damaged texts, and the merge of a match.
#include "progress/DataMng.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "unit/TestWorld.h"
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

using game::DataMng;

namespace {

std::string row(const std::vector<int>& ones) {
    std::string s;
    for (int i = 0; i < 64; ++i) {
        s += std::find(ones.begin(), ones.end(), i) != ones.end() ? "1" : "0";
        if (i < 63) s += ",";
    }
    return s;
}

std::vector<int> marks(const std::vector<int>& ones) {
    std::vector<int> m(64, 0);
    for (int i : ones)
        m[static_cast<std::size_t>(i)] = 1;
    return m;
}

} // namespace

TEST(DataMngLoad, FirstRunWritesDefaultsAndSecondRunChangesNothing) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    DataMng::Load(store, tw.platform.log);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(store.getInt("recOpenCnt" + std::to_string(n), -1), 0);
        EXPECT_EQ(store.getString("recOpenPoint" + std::to_string(n)), row({}));
        EXPECT_EQ(store.getString("recOpenPoint" + std::to_string(n)).size(), 127u);
    }
    for (const char* k : {"setStageLv", "setSaveMode", "setPutMode", "setOpenMode"})
        EXPECT_EQ(store.getInt(k), 1) << k;
    EXPECT_FALSE(store.hasKey("setBgmFlag")); // the app services write that one
    auto dump = store.dump();
    EXPECT_EQ(dump["ints"].size() + dump["texts"].size(), 36u);

    store.setString("recOpenPoint4", row({0, 5, 63}));
    store.setInt("recOpenCnt4", 3);
    store.setInt("setPutMode", 0);
    ASSERT_TRUE(store.flush());
    auto before = store.dump();
    DataMng::Load(store, tw.platform.log);
    EXPECT_EQ(store.dump(), before);
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(DataMng::openPoint[4][0], 1);
    EXPECT_EQ(DataMng::openPoint[4][5], 1);
    EXPECT_EQ(DataMng::openPoint[4][63], 1);
    EXPECT_EQ(DataMng::openPoint[4][1], 0);
    EXPECT_TRUE(tw.platform.log.lines().empty());
}

// A stored document as a file, loaded by the store as at start.
struct StoredDocument {
    testing_world::TestWorld tw;
    explicit StoredDocument(const nlohmann::json& doc) {
        std::ofstream(tw.dir + "/store.json") << doc.dump();
        tw.platform.store->load();
    }
    int linesNaming(const std::string& key) const {
        const auto& lines = tw.platform.log.lines();
        // The key as a whole word: recOpenCnt1 is not recOpenCnt12.
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                for (std::size_t at = l.find(key); at != std::string::npos;
                     at = l.find(key, at + 1)) {
                    std::size_t end = at + key.size();
                    if (end == l.size() || !std::isdigit(static_cast<unsigned char>(l[end])))
                        return true;
                }
                return false;
            }));
    }
    int keptAside() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(tw.dir))
            n += e.path().filename().string().rfind("store.json.corrupt-", 0) == 0;
        return n;
    }
};

// A good stage 2 beside the damaged stage 7: it loads whatever happens to stage 7.
nlohmann::json documentWith(const std::string& rowKind, const nlohmann::json& row7,
                            const std::string& countKind, const nlohmann::json& count7) {
    nlohmann::json doc = {{"ints", {{"recOpenCnt2", 2}, {"setStageLv", 0}}},
                          {"texts", {{"recOpenPoint2", row({0, 5})}}}};
    if (!row7.is_null()) doc[rowKind]["recOpenPoint7"] = row7;
    if (!count7.is_null()) doc[countKind]["recOpenCnt7"] = count7;
    return doc;
}

void expectStageTwoLoaded(const StoredDocument& d) {
    auto& store = *d.tw.platform.store;
    EXPECT_EQ(store.getInt("recOpenCnt2"), 2);
    EXPECT_EQ(store.getString("recOpenPoint2"), row({0, 5}));
    EXPECT_EQ(DataMng::openPoint[2][5], 1);
    EXPECT_EQ(store.getInt("setStageLv"), 0);
    EXPECT_EQ(d.linesNaming("recOpenCnt2") + d.linesNaming("recOpenPoint2"), 0);
}

// A row that is not exactly 64 flags joined by commas is treated as missing: no cell of it
// opens, its default text is written, one line names it, the document is kept aside and
// the other stages load.
TEST(DataMngLoad, ABadRowIsTreatedAsMissing) {
    const std::vector<std::pair<const char*, nlohmann::json>> rows = {
        {"too short", "1,1,0"},
        {"too long", row({2}) + ",1"},
        {"trailing comma", row({2}) + ","},
        {"a piece that is no number", "1,x,1" + row({}).substr(5)},
        {"empty", ""},
        {"blanks", "1, 1" + row({}).substr(3)},
        {"a number that is no flag", "2,1" + row({}).substr(3)},
        {"a negative one", "1,-1" + row({}).substr(3)},
        {"a number where a row goes", 5},
    };
    for (const auto& [label, text] : rows) {
        SCOPED_TRACE(label);
        StoredDocument d(documentWith(text.is_string() ? "texts" : "ints", text, "ints", 0));
        auto& store = *d.tw.platform.store;
        DataMng::Load(store, d.tw.platform.log);
        EXPECT_EQ(store.getString("recOpenPoint7"), row({}));
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(DataMng::openPoint[7][static_cast<std::size_t>(i)], 0) << i;
        EXPECT_EQ(store.getInt("recOpenCnt7"), 0);
        EXPECT_EQ(d.linesNaming("recOpenPoint7"), 1);
        EXPECT_EQ(d.linesNaming("recOpenCnt7"), 0);
        EXPECT_EQ(d.keptAside(), 1);
        expectStageTwoLoaded(d);
    }
}

std::vector<int> firstCells(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(i);
    return out;
}

// A count that cannot be a count of 64 cells, or that does not agree with its row, is
// replaced by the row's tally (the row wins: it is what the stage tile shows); one line
// names it, and only when the stored value was replaced.
TEST(DataMngLoad, CountsAreHeldToZeroToSixtyFourAndToTheirRows) {
    struct Case {
        const char* label;
        const char* kind; // where the count is stored
        nlohmann::json count;
        std::vector<int> open; // the row's open cells
        int expected;
        bool replaced;
    };
    const Case cases[] = {
        {"agrees", "ints", 3, {1, 2, 3}, 3, false},
        {"complete and agrees", "ints", 64, firstCells(64), 64, false},
        {"smallest int", "ints", std::numeric_limits<std::int32_t>::min(), firstCells(23), 23,
         true},
        {"negative", "ints", -2, {4}, 1, true},
        {"above 64", "ints", 65, {}, 0, true},
        {"complete badge over a hidden picture", "ints", 64, {}, 0, true},
        {"more than its row", "ints", 5, {1, 2, 3}, 3, true},
        {"fewer than its row", "ints", 1, {1, 2, 3}, 3, true},
        {"largest int", "ints", std::numeric_limits<std::int32_t>::max(), {9}, 1, true},
        // Values the store itself leaves out (it names the key): the row's tally.
        {"text in the ints", "ints", "64", firstCells(23), 23, true},
        {"fraction", "ints", 12.7, {8}, 1, true},
        {"huge", "ints", 1e308, {8}, 1, true},
        {"largest 64-bit", "ints", 9223372036854775807LL, {8}, 1, true},
        {"a text where a count goes", "texts", "64", {8, 9}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StoredDocument d(documentWith("texts", row(c.open), c.kind, c.count));
        auto& store = *d.tw.platform.store;
        DataMng::Load(store, d.tw.platform.log);
        EXPECT_TRUE(store.hasInt("recOpenCnt7"));
        EXPECT_EQ(store.getInt("recOpenCnt7"), c.expected);
        EXPECT_EQ(store.getString("recOpenPoint7"), row(c.open));
        for (int i : c.open)
            EXPECT_EQ(DataMng::openPoint[7][static_cast<std::size_t>(i)], 1) << i;
        EXPECT_EQ(d.linesNaming("recOpenCnt7"), c.replaced ? 1 : 0);
        EXPECT_EQ(d.linesNaming("recOpenPoint7"), 0);
        EXPECT_EQ(d.keptAside(), c.replaced ? 1 : 0);
        expectStageTwoLoaded(d);
    }
}

// The stage tile and the share text read the count: a count without its row opens nothing.
TEST(DataMngLoad, ARowMissingWithACountLeavesNoCount) {
    StoredDocument d(documentWith("texts", nullptr, "ints", 23));
    auto& store = *d.tw.platform.store;
    DataMng::Load(store, d.tw.platform.log);
    EXPECT_EQ(store.getString("recOpenPoint7"), row({}));
    EXPECT_EQ(store.getInt("recOpenCnt7"), 0);
    EXPECT_EQ(d.linesNaming("recOpenCnt7"), 1);
    expectStageTwoLoaded(d);
}

TEST(DataMngLoad, LevelOutsideTheRangeIsReportedAndPlaysAsOne) {
    for (int lv : {-1, 0, 1, 2, 3}) {
        testing_world::TestWorld tw;
        auto& store = *tw.platform.store;
        store.setInt("setStageLv", lv);
        DataMng::Load(store, tw.platform.log);
        bool bad = lv < 0 || lv > 2;
        EXPECT_EQ(DataMng::StageLevel(store), bad ? 1 : lv);
        EXPECT_EQ(store.getInt("setStageLv"), lv);
        EXPECT_EQ(tw.platform.log.lines().size(), bad ? 1u : 0u) << lv;
        if (bad) {
            EXPECT_NE(tw.platform.log.lines()[0].find("setStageLv"), std::string::npos);
        }
    }
}

TEST(DataMngMerge, WinAddsNewCellsAndLogs) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    DataMng::Load(store, tw.platform.log);
    DataMng::ProgressMerge(store, tw.platform.log, 3, 40, 24, marks({0, 1, 63}));
    std::string text = store.getString("recOpenPoint3");
    EXPECT_EQ(text.substr(0, 6), "1,1,0,");
    EXPECT_EQ(text.substr(text.size() - 3), "0,1");
    EXPECT_EQ(text.size(), 127u);
    EXPECT_EQ(store.getInt("recOpenCnt3"), 3);
    EXPECT_EQ(DataMng::openPoint[3][1], 1);
    ASSERT_EQ(tw.platform.log.lines().size(), 1u);
    EXPECT_EQ(tw.platform.log.lines()[0], "no: 3 cnt: 3  " + text);

    // Again with cells already open and one new: the count carries forward.
    DataMng::ProgressMerge(store, tw.platform.log, 3, 33, 31, marks({0, 1, 2}));
    EXPECT_EQ(store.getInt("recOpenCnt3"), 4);
    // Nothing new: same count and text, and the line is still written.
    DataMng::ProgressMerge(store, tw.platform.log, 3, 64, 0, marks({0, 1}));
    EXPECT_EQ(store.getInt("recOpenCnt3"), 4);
    EXPECT_EQ(store.getString("recOpenPoint3"), row({0, 1, 2, 63}));
    EXPECT_EQ(tw.platform.log.lines().size(), 3u);
}

TEST(DataMngMerge, SaveModeDecidesForLossesAndDraws) {
    struct Case {
        int saveMode, p, q;
        bool merged;
    };
    const Case cases[] = {
        {1, 20, 44, false}, {1, 32, 32, false}, {1, 33, 31, true},
        {0, 20, 44, true},  {0, 32, 32, true},  {0, 40, 24, true},
    };
    for (const auto& c : cases) {
        testing_world::TestWorld tw;
        auto& store = *tw.platform.store;
        DataMng::Load(store, tw.platform.log);
        store.setInt("setSaveMode", c.saveMode);
        ASSERT_TRUE(store.flush());
        auto before = store.dump();
        DataMng::ProgressMerge(store, tw.platform.log, 9, c.p, c.q, marks({5, 6}));
        if (c.merged) {
            EXPECT_EQ(store.getInt("recOpenCnt9"), 2);
            EXPECT_EQ(tw.platform.log.lines().size(), 1u);
        } else {
            EXPECT_EQ(store.dump(), before);
            EXPECT_FALSE(store.dirty());
            EXPECT_TRUE(tw.platform.log.lines().empty());
            EXPECT_EQ(DataMng::openPoint[9][5], 0);
        }
    }
}

TEST(DataMngMerge, CompleteStageStaysAtSixtyFour) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    ASSERT_TRUE(DataMng::devOpen(store, 0, 64));
    DataMng::Load(store, tw.platform.log);
    DataMng::ProgressMerge(store, tw.platform.log, 0, 50, 14, marks({1, 2, 3}));
    EXPECT_EQ(store.getInt("recOpenCnt0"), 64);
}

TEST(DataMngDevOpen, OpensTheFirstCellsOrRefusesBadValues) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    ASSERT_TRUE(DataMng::devOpen(store, 2, 10));
    EXPECT_EQ(store.getString("recOpenPoint2"), row({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(store.getInt("recOpenCnt2"), 10);
    for (auto [s, c] : std::vector<std::pair<int, int>>{{-1, 3}, {16, 3}, {0, -1}, {0, 65}})
        EXPECT_FALSE(DataMng::devOpen(store, s, c)) << s << ":" << c;
    EXPECT_FALSE(store.hasKey("recOpenCnt0"));
    DataMng::Load(store, tw.platform.log);
    EXPECT_EQ(DataMng::openPoint[2][9], 1);
    EXPECT_EQ(DataMng::openPoint[2][10], 0);
}

// The count comes from the store file; a damaged one at the top of the int range must not
// overflow when a won match opens more cells.
TEST(DataMngMerge, ADamagedHugeCountDoesNotOverflow) {
    constexpr int kMax = std::numeric_limits<int>::max();
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    DataMng::Load(store, tw.platform.log);
    store.setInt("recOpenCnt2", kMax);
    DataMng::ProgressMerge(store, tw.platform.log, 2, 40, 24, marks({0, 1}));
    EXPECT_EQ(store.getInt("recOpenCnt2"), kMax);
    EXPECT_EQ(store.getString("recOpenPoint2"), row({0, 1}));
}

namespace {

// A store on the given file with the game's merge rule, loaded as the game loads it. Each
// copy has its own progress grid (in a game process, DataMng's).
struct Copy {
    eng::Log log{false};
    eng::KeyValueStore store;
    std::array<std::array<int, 64>, DataMng::stgCnt> grid{};
    explicit Copy(const std::string& file) : store(file, &log) {
        store.setMergeRule(&DataMng::MergeStored);
        store.load();
        DataMng::Load(store, log);
        grid = DataMng::openPoint;
    }
    void win(int stage, const std::vector<int>& cells) {
        DataMng::openPoint = grid;
        DataMng::ProgressMerge(store, log, stage, 40, 24, marks(cells));
        grid = DataMng::openPoint;
    }
    // Saves; what came in from the other copy shows in the grid, as it does in the game.
    bool flush() {
        if (!store.flush()) return false;
        DataMng::Load(store, log);
        grid = DataMng::openPoint;
        return true;
    }
};

nlohmann::json onDisk(const std::string& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

} // namespace

// Two copies of the game on one file (two processes on one data folder), each saving what
// it won: a save takes in what the other saved, cells are the union per stage with the count
// from the row, and a setting keeps the value written last, whichever copy wrote it.
TEST(DataMngMerge, TwoCopiesOnOneStoreLoseNoCellAndKeepTheLastSetting) {
    testing_world::TestWorld tw;
    const std::string file = std::filesystem::path(tw.platform.device.dataDir) / "two.json";
    Copy a(file);
    ASSERT_TRUE(a.flush());
    Copy b(file);
    a.win(3, {0, 1});
    a.store.setInt("setStageLv", 0);
    ASSERT_TRUE(a.flush());
    b.win(5, {7});
    b.win(3, {2}); // the same stage, another cell: b had not seen a's cells
    ASSERT_TRUE(b.flush());
    nlohmann::json doc = onDisk(file);
    EXPECT_EQ(doc["texts"]["recOpenPoint3"], row({0, 1, 2}));
    EXPECT_EQ(doc["ints"]["recOpenCnt3"], 3);
    EXPECT_EQ(doc["texts"]["recOpenPoint5"], row({7}));
    EXPECT_EQ(doc["ints"]["recOpenCnt5"], 1);
    EXPECT_EQ(doc["ints"]["setStageLv"], 0) << "b never wrote the level: a's value stays";
    // b took in a's cells: the next match on stage 3 sees them.
    EXPECT_EQ(b.store.getString("recOpenPoint3"), row({0, 1, 2}));
    // A later setting of b's wins over a's earlier one; a, saving again, keeps b's cells.
    b.store.setInt("setStageLv", 2);
    ASSERT_TRUE(b.flush());
    a.win(3, {9});
    ASSERT_TRUE(a.flush());
    doc = onDisk(file);
    EXPECT_EQ(doc["texts"]["recOpenPoint3"], row({0, 1, 2, 9}));
    EXPECT_EQ(doc["ints"]["recOpenCnt3"], 4);
    EXPECT_EQ(doc["texts"]["recOpenPoint5"], row({7}));
    EXPECT_EQ(doc["ints"]["setStageLv"], 2);
    // The file keeps the shape every build reads.
    EXPECT_EQ(doc.size(), 2u);
    EXPECT_TRUE(doc["ints"].is_object() && doc["texts"].is_object());
}

// Processes saving at the same moment: without the lock two of them read the same file,
// each merges and the later rename drops the earlier one's cells.
TEST(DataMngMerge, ProcessesSavingAtOnceLoseNoCell) {
    testing_world::TestWorld tw;
    const std::string file = std::filesystem::path(tw.platform.device.dataDir) / "many.json";
    {
        Copy first(file);
        ASSERT_TRUE(first.flush());
    }
    constexpr int kProcesses = 4;
    std::vector<pid_t> children;
    for (int k = 0; k < kProcesses; ++k) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Copy c(file);
            bool ok = true;
            for (int cell = 0; cell < 64 && ok; ++cell) {
                c.win(k, {cell});
                ok = c.flush();
            }
            std::_Exit(ok ? 0 : 3);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    nlohmann::json doc = onDisk(file);
    std::vector<int> all(64);
    for (int i = 0; i < 64; ++i)
        all[static_cast<std::size_t>(i)] = i;
    for (int k = 0; k < kProcesses; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(doc["texts"]["recOpenPoint" + std::to_string(k)], row(all));
        EXPECT_EQ(doc["ints"]["recOpenCnt" + std::to_string(k)], 64);
    }
}
