#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "unit/PlatformTestFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using eng::KeyValueStore;
using nlohmann::json;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> filesWithPrefix(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool anyLineContains(const eng::Log& log, const std::string& a, const std::string& b = "") {
    return std::any_of(log.lines().begin(), log.lines().end(), [&](const std::string& l) {
        return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
}

const std::string goodBackup = R"({"ints":{"recOpenCnt3":12},"texts":{"recUUID":"abc"}})";

TEST(KeyValueStore, RoundTripKeepsEveryValueAndType) {
    testfiles::TempDir dir;
    const std::string file = dir.file("sub/folder/store.json"); // folders are made on save
    eng::Log log(false);
    {
        KeyValueStore s(file, &log);
        s.load();
        EXPECT_TRUE(s.dump()["ints"].empty());
        s.setInt("min", std::numeric_limits<std::int32_t>::min());
        s.setInt("max", std::numeric_limits<std::int32_t>::max());
        s.setInt("zero", 0);
        s.setString("ja", "日本語のテキスト");
        s.setString("tricky", "quote\" backslash\\ newline\n tab\t");
        s.setString("empty", "");
        s.setString("swap", "text first");
        s.setInt("swap", 7); // a key holds one value: now an int
        EXPECT_TRUE(s.dirty());
        ASSERT_TRUE(s.flush());
        EXPECT_FALSE(s.dirty());
    }
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    KeyValueStore t(file, &log);
    t.load();
    EXPECT_EQ(t.getInt("min"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(t.getInt("max"), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(t.hasKey("zero"));
    EXPECT_FALSE(t.hasKey("missing"));
    EXPECT_EQ(t.getInt("missing", 42), 42);
    EXPECT_EQ(t.getString("ja"), "日本語のテキスト");
    EXPECT_EQ(t.getString("tricky"), "quote\" backslash\\ newline\n tab\t");
    EXPECT_TRUE(t.hasKey("empty"));
    EXPECT_EQ(t.getInt("swap"), 7);
    EXPECT_EQ(t.getString("swap", "none"), "none");
    EXPECT_FALSE(t.dirty());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    // The file itself has the documented shape.
    json onDisk = json::parse(readAll(file));
    EXPECT_EQ(onDisk, t.dump());
    EXPECT_EQ(onDisk["texts"]["ja"], "日本語のテキスト");
}

TEST(KeyValueStore, EachSaveKeepsThePreviousFileAsBackup) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    KeyValueStore s(file, nullptr);
    s.load();
    s.setInt("v", 1);
    ASSERT_TRUE(s.flush());
    s.setInt("v", 2);
    ASSERT_TRUE(s.flush());
    s.setInt("v", 3);
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(json::parse(readAll(file))["ints"]["v"], 3);
    EXPECT_EQ(json::parse(readAll(file + ".bak"))["ints"]["v"], 2);
}

TEST(KeyValueStore, MissingFileIsAnEmptyStoreWithoutComplaint) {
    testfiles::TempDir dir;
    eng::Log log(false);
    KeyValueStore s(dir.file("none.json"), &log);
    s.load();
    EXPECT_TRUE(s.dump()["ints"].empty());
    EXPECT_TRUE(s.dump()["texts"].empty());
    EXPECT_FALSE(s.dirty());
    EXPECT_TRUE(log.lines().empty());
}

// Every way a file can be unusable: each is moved aside untouched and the backup is used.
const std::vector<std::pair<const char*, std::string>> corruptFiles = {
    {"empty file", ""},
    {"not JSON", "this is not json"},
    {"cut off", R"({"ints":{"a":1},"texts":{"b")"},
    {"array", "[1,2,3]"},
    {"no texts", R"({"ints":{}})"},
    {"extra entry", R"({"ints":{},"texts":{},"more":{}})"},
    {"ints not object", R"({"ints":[1],"texts":{}})"},
    {"texts not object", R"({"ints":{},"texts":"b"})"},
    {"bad UTF-8", std::string("{\"ints\":{},\"texts\":{\"b\":\"\xff\xfe\"}}")},
    // Well formed, but larger than any save of ours: not even parsed.
    {"over the size cap",
     R"({"ints":{},"texts":{"a":")" + std::string(KeyValueStore::kMaxFileBytes, 'x') + R"("}})"},
};

TEST(KeyValueStore, CorruptFileIsMovedAsideAndTheBackupLoaded) {
    for (const auto& [label, content] : corruptFiles) {
        SCOPED_TRACE(label);
        testfiles::TempDir dir;
        const std::string file = dir.file("store.json");
        writeText(file, content);
        writeText(file + ".bak", goodBackup);
        eng::Log log(false);
        KeyValueStore s(file, &log);
        s.load();
        EXPECT_EQ(s.getInt("recOpenCnt3"), 12);
        EXPECT_EQ(s.getString("recUUID"), "abc");
        auto aside = filesWithPrefix(dir.str(), "store.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readAll(aside[0]), content);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(anyLineContains(log, "corrupt", "backup"))
            << (log.lines().empty() ? "" : log.lines()[0]);
        // The recovered data is written back as the main file; the damaged copy stays.
        EXPECT_TRUE(s.dirty());
        ASSERT_TRUE(s.saveIfDirty());
        EXPECT_EQ(json::parse(readAll(file))["ints"]["recOpenCnt3"], 12);
        EXPECT_EQ(readAll(aside[0]), content);
    }
}

// A document of the right shape with one value the game could not have written: that value
// alone is lost (one log line naming its key), the rest loads, a copy of the whole document
// is kept aside, and the damaged file never becomes the backup.
TEST(KeyValueStore, ABadValueLosesThatValueAlone) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"int too big", R"("ints":{"bad":2147483648})"},
        {"int too small", R"("ints":{"bad":-2147483649})"},
        {"largest 64-bit", R"("ints":{"bad":9223372036854775807})"},
        {"fraction", R"("ints":{"bad":12.7})"},
        {"huge fraction", R"("ints":{"bad":1e308})"},
        {"text as int", R"("ints":{"bad":"64"})"},
        {"true as int", R"("ints":{"bad":true})"},
        {"null as int", R"("ints":{"bad":null})"},
        {"int as text", R"("texts":{"bad":3})"},
        {"list as text", R"("texts":{"bad":["1","0"]})"},
    };
    for (const auto& [label, entry] : cases) {
        SCOPED_TRACE(label);
        testfiles::TempDir dir;
        const std::string file = dir.file("store.json");
        // The bad value sits among good ones of both kinds.
        json doc = json::parse("{" + std::string(entry) + "}");
        doc["ints"]["recOpenCnt3"] = 12;
        doc["ints"]["zero"] = 0;
        doc["texts"]["recUUID"] = "abc";
        const std::string content = doc.dump();
        writeText(file, content);
        writeText(file + ".bak", goodBackup);
        eng::Log log(false);
        KeyValueStore s(file, &log);
        s.load();
        EXPECT_FALSE(s.hasKey("bad"));
        EXPECT_EQ(s.getInt("recOpenCnt3"), 12);
        EXPECT_TRUE(s.hasInt("zero"));
        EXPECT_EQ(s.getString("recUUID"), "abc");
        const auto& lines = log.lines();
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("\"bad\"") != std::string::npos; }),
                  1);
        auto aside = filesWithPrefix(dir.str(), "store.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readAll(aside[0]), content);
        // The next save writes the document without the bad value and keeps the old backup.
        EXPECT_TRUE(s.dirty());
        ASSERT_TRUE(s.saveIfDirty());
        json saved = json::parse(readAll(file));
        EXPECT_FALSE(saved["ints"].contains("bad") || saved["texts"].contains("bad"));
        EXPECT_EQ(saved["ints"]["recOpenCnt3"], 12);
        EXPECT_EQ(readAll(file + ".bak"), goodBackup);
        EXPECT_EQ(readAll(aside[0]), content);
    }
}

// The browser's store is a localStorage key: its log names that, never the module's file.
TEST(KeyValueStore, TheLogUsesTheStoreNameWhereOneIsSet) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    writeText(file, R"({"ints":{"bad":1.5},"texts":{}})");
    eng::Log log(false);
    KeyValueStore s(file, &log);
    s.setNames("localStorage key reversi.store", "localStorage key reversi.store.unreadable");
    s.load();
    ASSERT_FALSE(log.lines().empty());
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(dir.str()), std::string::npos) << line;
        EXPECT_NE(line.find("localStorage key reversi.store"), std::string::npos) << line;
    }
}

// A run of failed saves is one spell, however many tries fail; only a failure after a save
// got through starts another. The layer that carries the file on counts the same way.
TEST(KeyValueStore, FailedSavesComeInSpells) {
    testfiles::TempDir dir;
    eng::Log log(false);
    KeyValueStore s(dir.file("store.json"), &log);
    s.load();
    int fail = ENOSPC;
    s.setFileHook([&](std::string_view op, const std::string&) { return op == "open" ? fail : 0; });
    EXPECT_FALSE(s.saveFailing());
    EXPECT_EQ(s.failureSpells(), 0);
    s.setInt("a", 1);
    double now = 0;
    for (int i = 0; i < 5; ++i, now += 10)
        EXPECT_FALSE(s.saveIfDirty(now));
    EXPECT_TRUE(s.saveFailing());
    EXPECT_EQ(s.failureSpells(), 1);
    fail = 0;
    EXPECT_TRUE(s.saveIfDirty(now += 10));
    EXPECT_FALSE(s.saveFailing());
    EXPECT_EQ(s.failureSpells(), 1);
    fail = EROFS;
    s.setInt("a", 2);
    EXPECT_FALSE(s.saveIfDirty(now += 10));
    EXPECT_EQ(s.failureSpells(), 2);
    fail = 0;
    EXPECT_TRUE(s.saveIfDirty(now += 10));

    s.reportCarried(false);
    s.reportCarried(false);
    EXPECT_TRUE(s.saveFailing());
    EXPECT_EQ(s.failureSpells(), 3);
    s.reportCarried(true);
    EXPECT_FALSE(s.saveFailing());
    s.reportCarried(false);
    EXPECT_EQ(s.failureSpells(), 4);
}

TEST(KeyValueStore, CorruptFileAndUnusableBackupGiveAnEmptyStoreAndKeepBoth) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> backups = {
        {"no backup", std::nullopt},
        {"corrupt backup", std::string("{\"ints\":")},
        {"wrong-shape backup", std::string("{\"ints\":{},\"texts\":[true]}")},
    };
    for (const auto& [label, backup] : backups) {
        SCOPED_TRACE(label);
        testfiles::TempDir dir;
        const std::string file = dir.file("store.json");
        writeText(file, "garbage");
        if (backup) writeText(file + ".bak", *backup);
        eng::Log log(false);
        KeyValueStore s(file, &log);
        s.load();
        EXPECT_TRUE(s.dump()["ints"].empty());
        EXPECT_TRUE(s.dump()["texts"].empty());
        EXPECT_TRUE(anyLineContains(log, "empty store"));
        auto mainAside = filesWithPrefix(dir.str(), "store.json.corrupt-");
        ASSERT_EQ(mainAside.size(), 1u);
        EXPECT_EQ(readAll(mainAside[0]), "garbage");
        auto bakAside = filesWithPrefix(dir.str(), "store.json.bak.corrupt-");
        if (backup) {
            ASSERT_EQ(bakAside.size(), 1u);
            EXPECT_EQ(readAll(bakAside[0]), *backup);
        }
        // Saving twice (which refreshes the backup) leaves every moved-aside file alone.
        s.setInt("fresh", 1);
        ASSERT_TRUE(s.flush());
        s.setInt("fresh", 2);
        ASSERT_TRUE(s.flush());
        EXPECT_EQ(readAll(mainAside[0]), "garbage");
        if (backup) {
            EXPECT_EQ(readAll(bakAside[0]), *backup);
        }
        EXPECT_EQ(json::parse(readAll(file + ".bak"))["ints"]["fresh"], 1);
    }
}

TEST(KeyValueStore, TwoCorruptionsInOneSecondKeepBothCopies) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    for (const char* content : {"first bad", "second bad"}) {
        writeText(file, content);
        KeyValueStore s(file, nullptr);
        s.load();
    }
    auto aside = filesWithPrefix(dir.str(), "store.json.corrupt-");
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> contents = {readAll(aside[0]), readAll(aside[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first bad", "second bad"}));
}

TEST(KeyValueStore, MissingMainFileFallsBackToTheBackup) {
    // What an earlier run leaves when it moved a damaged file aside and quit before saving.
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    writeText(file + ".bak", goodBackup);
    eng::Log log(false);
    KeyValueStore s(file, &log);
    s.load();
    EXPECT_EQ(s.getInt("recOpenCnt3"), 12);
    EXPECT_TRUE(anyLineContains(log, "backup"));
}

TEST(KeyValueStore, FailedWriteKeepsTheDataAndStaysDirty) {
    testfiles::TempDir dir;
    writeText(dir.file("plainfile"), "x");
    eng::Log log(false);
    KeyValueStore s(dir.file("plainfile/store.json"), &log); // the folder cannot exist
    s.load();
    s.setInt("a", 5);
    EXPECT_FALSE(s.flush());
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.getInt("a"), 5);
    EXPECT_TRUE(anyLineContains(log, "could not save"));
}

TEST(KeyValueStore, UnreadableFileIsMovedAsideNotReplaced) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    fs::create_directory(file); // something in the way that cannot be read as a file
    writeText(file + "/inside", "keep me");
    eng::Log log(false);
    KeyValueStore s(file, &log);
    s.load();
    EXPECT_TRUE(anyLineContains(log, "cannot read"));
    s.setInt("a", 1);
    ASSERT_TRUE(s.flush());
    auto aside = filesWithPrefix(dir.str(), "store.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readAll(aside[0] + "/inside"), "keep me");
    EXPECT_EQ(json::parse(readAll(file))["ints"]["a"], 1);
}

// Reads what the writer prints until `lines` whole lines have come, it ends, or `cap` passes.
// Returns whether the lines came.
bool readLines(int fd, std::string& printed, std::size_t lines, std::chrono::seconds cap) {
    const auto deadline = std::chrono::steady_clock::now() + cap;
    for (;;) {
        if (static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n')) >= lines)
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        printed.append(buf, static_cast<std::size_t>(n));
    }
}

// Kills a writer process at random moments; everything it reported as saved must survive,
// and the file must always load as one consistent burst.
TEST(KeyValueStore, SurvivesBeingKilledAtRandomMoments) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    std::mt19937 rng(12345);
    std::int32_t lastReported = 0;
    int runsThatSaved = 0;
    for (int run = 0; run < 100; ++run) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = REVERSI_STORE_WRITER;
        std::string arg = file;
        char* argv[] = {program.data(), arg.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The moments are counted from the writer's own progress, not from its start: a
        // sanitizer build or a busy machine can take longer to start a process than the
        // whole window. The writer has loaded the store ("start") and finished 0-3 saves;
        // the kill then lands up to 30 ms later, inside a save or between two.
        std::string printed;
        const std::size_t savesFirst = rng() % 4;
        const int pauseUs = static_cast<int>(rng() % 30000);
        const bool came = readLines(out[0], printed, 1 + savesFirst, std::chrono::seconds(60));
        if (came) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            printed.append(buf, static_cast<std::size_t>(n));
        close(out[0]);
        ASSERT_TRUE(came) << "run " << run << ": the writer printed only \"" << printed << "\"";

        printed.resize(printed.rfind('\n') == std::string::npos ? 0 : printed.rfind('\n') + 1);
        std::istringstream lines(printed); // whole lines only: the kill may cut the last one
        std::string line;
        bool saved = false;
        while (std::getline(lines, line)) {
            if (line.rfind("start ", 0) == 0) {
                // What this run found on disk includes everything earlier runs reported.
                EXPECT_GE(std::stoi(line.substr(6)), lastReported) << "run " << run;
                continue;
            }
            if (line.empty()) continue;
            lastReported = std::max(lastReported, std::stoi(line));
            saved = true;
        }
        runsThatSaved += saved ? 1 : 0;

        eng::Log log(false);
        KeyValueStore check(file, &log);
        check.load();
        ASSERT_TRUE(log.lines().empty()) << "run " << run << ": " << log.lines().front();
        std::int32_t counter = check.getInt("counter", 0);
        ASSERT_GE(counter, lastReported) << "run " << run;
        EXPECT_EQ(check.getString("text", "0"), std::to_string(counter));
        for (std::int32_t k = 0; k < 8; ++k) {
            // The newest value i <= counter with i % 8 == k, or absent if none yet.
            std::int32_t expected = counter - ((counter - k) % 8 + 8) % 8;
            if (expected <= 0) {
                EXPECT_FALSE(check.hasKey("k" + std::to_string(k)));
            } else {
                EXPECT_EQ(check.getInt("k" + std::to_string(k)), expected) << "k" << k;
            }
        }
        EXPECT_TRUE(filesWithPrefix(dir.str(), "store.json.corrupt").empty());
    }
    EXPECT_GE(runsThatSaved, 50); // most runs are killed after at least one save
}

} // namespace

// A disk that stays full: the end-of-frame save tries again after a pause that doubles up to
// its cap, logs the failure once and the recovery once, and keeps the data until it is saved.
TEST(KeyValueStore, ASaveThatKeepsFailingIsRetriedWithAGrowingPauseAndLoggedOnce) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    eng::Log log(false);
    KeyValueStore s(file, &log);
    bool full = true;
    std::vector<double> tries;
    double now = 0;
    s.setFileHook([&](std::string_view op, const std::string& path) {
        if (op != "open" || path != file + ".tmp") return 0;
        tries.push_back(now);
        return full ? ENOSPC : 0;
    });
    s.load();
    s.setInt("recOpenCnt3", 12);
    for (int frame = 0; frame < 70 * 60; ++frame, now += 1.0 / 60)
        s.saveIfDirty(now);
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.getInt("recOpenCnt3"), 12);
    ASSERT_GE(tries.size(), 8u);
    EXPECT_LE(tries.size(), 16u) << "70 s of frames";
    for (std::size_t i = 2; i < tries.size(); ++i) {
        double gap = tries[i] - tries[i - 1], before = tries[i - 1] - tries[i - 2];
        EXPECT_GE(gap + 1e-6, before) << "try " << i;
        EXPECT_LE(gap, KeyValueStore::kMaxRetryPause + 0.02) << "try " << i;
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("could not save"), std::string::npos);
    EXPECT_NE(log.lines()[0].find("No space left"), std::string::npos);

    full = false; // space again: saved within one pause, the recovery said once
    for (int frame = 0; frame < 9 * 60; ++frame, now += 1.0 / 60)
        s.saveIfDirty(now);
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(json::parse(readAll(file))["ints"]["recOpenCnt3"], 12);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[1].find("saved " + file + " again"), std::string::npos);

    // A later failure is a new run: said once more, retried at the first pause again.
    full = true;
    tries.clear();
    s.setInt("recOpenCnt3", 13);
    for (int frame = 0; frame < 60; ++frame, now += 1.0 / 60)
        s.saveIfDirty(now);
    EXPECT_EQ(log.lines().size(), 3u);
    ASSERT_GE(tries.size(), 2u);
    EXPECT_NEAR(tries[1] - tries[0], KeyValueStore::kFirstRetryPause, 0.02);
    // Quitting tries at once, whatever the pause.
    std::size_t before = tries.size();
    s.saveIfDirty();
    EXPECT_EQ(tries.size(), before + 1);
}

TEST(KeyValueStore, TheLogKeepsItsNewestLinesAndCountsTheDroppedOnes) {
    eng::Log log(false);
    const std::size_t total = eng::Log::kMaxLines * 5 + 7;
    for (std::size_t i = 0; i < total; ++i)
        log.line("line " + std::to_string(i));
    EXPECT_LE(log.lines().size(), eng::Log::kMaxLines);
    EXPECT_GE(log.lines().size(), eng::Log::kMaxLines / 2);
    EXPECT_EQ(log.dropped() + log.lines().size(), total);
    EXPECT_EQ(log.lines().front(), "line " + std::to_string(log.dropped()));
    EXPECT_EQ(log.lines().back(), "line " + std::to_string(total - 1));
}

// Something that is not a regular file where the save or its backup should be: a FIFO would
// block the start on its open for ever. It is logged and left where it is, and the store
// goes on from the backup (or empty).
TEST(KeyValueStore, AFifoInPlaceOfTheFileIsLeftAloneAndTheBackupUsed) {
    for (bool fifoIsBackup : {false, true}) {
        SCOPED_TRACE(fifoIsBackup ? "backup" : "main file");
        testfiles::TempDir dir;
        const std::string file = dir.file("store.json");
        const std::string fifo = fifoIsBackup ? file + ".bak" : file;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        if (!fifoIsBackup) writeText(file + ".bak", goodBackup);
        eng::Log log(false);
        KeyValueStore s(file, &log);
        s.load(); // returns at once
        struct stat st {};
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(anyLineContains(log, "FIFO"));
        EXPECT_EQ(s.getInt("recOpenCnt3"), fifoIsBackup ? 0 : 12);
        if (!fifoIsBackup) {
            // As for any unreadable file: moved aside at the first save, never replaced.
            ASSERT_TRUE(s.saveIfDirty());
            auto aside = filesWithPrefix(dir.str(), "store.json.corrupt-");
            ASSERT_EQ(aside.size(), 1u);
            ASSERT_EQ(lstat(aside[0].c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_EQ(json::parse(readAll(file))["ints"]["recOpenCnt3"], 12);
        }
    }
}

// The temporary files are made afresh, never through what is in their place: a link planted
// there keeps its target untouched, and a stale file from a cut-off save is cleaned up.
TEST(KeyValueStore, TempFilesAreCreatedExclusivelyNeverThroughALink) {
    for (const char* planted : {".tmp", ".bak.tmp"}) {
        for (bool link : {true, false}) {
            SCOPED_TRACE(std::string(planted) + (link ? " link" : " stale file"));
            testfiles::TempDir dir;
            const std::string file = dir.file("store.json");
            const std::string victim = dir.file("victim");
            writeText(victim, "precious");
            writeText(file, goodBackup);
            if (link)
                ASSERT_EQ(symlink(victim.c_str(), (file + planted).c_str()), 0);
            else
                writeText(file + planted, "left over");
            eng::Log log(false);
            KeyValueStore s(file, &log);
            s.load();
            s.setInt("v", 1);
            ASSERT_TRUE(s.flush());
            EXPECT_EQ(readAll(victim), "precious");
            EXPECT_EQ(json::parse(readAll(file))["ints"]["v"], 1);
            EXPECT_EQ(json::parse(readAll(file + ".bak")), json::parse(goodBackup));
            EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".tmp")));
            EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".bak.tmp")));
        }
    }
}

// A kill cannot show a missing fsync (the page cache survives it), so the order of the
// calls is checked: the new file reaches the disk before it replaces the old name, and the
// folder is synced after the rename.
TEST(KeyValueStore, ASaveSyncsTheTempFileThenRenamesThenSyncsTheFolder) {
    testfiles::TempDir dir;
    const std::string file = dir.file("store.json");
    KeyValueStore s(file, nullptr);
    s.load();
    s.setInt("v", 1);
    ASSERT_TRUE(s.flush()); // a main file to back up
    std::vector<std::string> ops;
    s.setFileHook([&](std::string_view op, const std::string& path) {
        ops.push_back(std::string(op) + " " + path);
        return 0;
    });
    s.setInt("v", 2);
    ASSERT_TRUE(s.flush());
    auto at = [&](const std::string& op) {
        auto it = std::find(ops.begin(), ops.end(), op);
        EXPECT_NE(it, ops.end()) << op;
        return it - ops.begin();
    };
    const std::string tmp = file + ".tmp";
    auto write = at("write " + tmp), sync = at("fsync " + tmp), close = at("close " + tmp);
    auto rename = at("rename " + file), syncDir = at("fsyncdir " + dir.str());
    auto backup = at("rename " + file + ".bak");
    EXPECT_LT(write, sync);
    EXPECT_LT(sync, close);
    EXPECT_LT(close, rename);
    EXPECT_LT(backup, rename) << "the old file is kept as the backup before it is replaced";
    EXPECT_LT(rename, syncDir);
    EXPECT_EQ(json::parse(readAll(file))["ints"]["v"], 2);
}

// A document another copy saved (the browser hands it over as text): its values win for
// keys this copy has not written since it last shared its own, this copy's writes win until
// they reached the shared storage (markShared), an older copy fills only gaps, and the
// game's rule has the last word. The store is dirty when it holds anything the other lacks.
TEST(KeyValueStore, ATakenInDocumentMeetsThisCopysOwnWrites) {
    testfiles::TempDir dir;
    eng::Log log(false);
    KeyValueStore s(dir.file("store.json"), &log);
    s.setCarried(true);
    int rules = 0;
    s.setMergeRule([&](const KeyValueStore::Values& mine, const KeyValueStore::Values& theirs,
                       KeyValueStore::Values& merged) {
        ++rules;
        // "sum" grows on both sides: the larger wins.
        auto a = mine.ints.find("sum"), b = theirs.ints.find("sum");
        if (a != mine.ints.end() && b != theirs.ints.end())
            merged.ints["sum"] = std::max(a->second, b->second);
    });
    int heard = 0;
    s.setTakenInListener([&] { ++heard; });
    s.load();
    s.setInt("level", 1);
    s.setInt("sum", 5);
    s.setString("name", "mine");
    ASSERT_TRUE(s.flush());
    // Saved to the file, not yet carried on: the writes are still this copy's own.
    const std::string other = R"({"ints":{"level":2,"sum":3,"extra":9},"texts":{"name":"theirs"}})";
    ASSERT_TRUE(s.takeIn(other, true, "the other tab's copy"));
    EXPECT_EQ(s.getInt("level"), 1);
    EXPECT_EQ(s.getString("name"), "mine");
    EXPECT_EQ(s.getInt("sum"), 5);
    EXPECT_EQ(s.getInt("extra"), 9);
    EXPECT_TRUE(s.dirty()) << "the other lacks this copy's values";
    EXPECT_EQ(heard, 1);
    // Once they reached the shared storage, a newer document's values win.
    ASSERT_TRUE(s.flush());
    s.markShared(s.writeMark());
    s.setString("name", "again"); // written after: still its own
    ASSERT_TRUE(s.takeIn(R"({"ints":{"level":2,"sum":4},"texts":{"name":"x"}})", true, "t"));
    EXPECT_EQ(s.getInt("level"), 2);
    EXPECT_EQ(s.getInt("sum"), 5) << "the rule keeps the larger";
    EXPECT_EQ(s.getString("name"), "again");
    // An older copy fills only what is missing.
    ASSERT_TRUE(s.takeIn(R"({"ints":{"level":0,"old":1},"texts":{}})", false, "the older copy"));
    EXPECT_EQ(s.getInt("level"), 2);
    EXPECT_EQ(s.getInt("old"), 1);
    // A document equal to what the store holds changes nothing and leaves it clean.
    ASSERT_TRUE(s.flush());
    s.markShared(s.writeMark());
    const int heardBefore = heard;
    ASSERT_TRUE(s.takeIn(s.dump().dump(), true, "t"));
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(heard, heardBefore);
    // One that does not parse is refused, said and kept aside; the store keeps its values.
    EXPECT_FALSE(s.takeIn("{\"ints\":", true, "the other tab's copy"));
    EXPECT_EQ(s.getInt("level"), 2);
    EXPECT_TRUE(anyLineContains(log, "the other tab's copy is corrupt"));
    EXPECT_EQ(filesWithPrefix(dir.str(), "store.json.corrupt-").size(), 1u);
    EXPECT_GT(rules, 0);
}
