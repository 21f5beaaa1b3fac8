// The real game on a disk with no room (or a read-only one): the player is told that the
// progress cannot be saved yet, the game goes on and saves it once there is room again.
#include "e2e/GameProcess.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

bool shown(e2e::GameProcess& g) {
    auto alert = g.object("SaveAlert");
    return alert.is_object() && alert["active"] == true;
}

// Sets the environment for the games started while it lives: the full-disk shim preloaded.
struct FullDisk {
    std::string dir = e2e::makeTempDir();
    std::string flag = dir + "/full";
    explicit FullDisk(const char* kind) {
        std::ofstream(flag) << "full\n";
        const char* asan = std::getenv("ASAN_OPTIONS");
        savedAsan = asan ? asan : "";
        setenv("ASAN_OPTIONS", (savedAsan + ":verify_asan_link_order=0").c_str(), 1);
        setenv("LD_PRELOAD", REVERSI_FULL_DISK, 1);
        setenv("FULL_DISK_DIR", (dir + "/data").c_str(), 1);
        setenv("FULL_DISK_FLAG", flag.c_str(), 1);
        setenv("FULL_DISK_ERRNO", kind, 1);
    }
    ~FullDisk() {
        unsetenv("LD_PRELOAD");
        unsetenv("FULL_DISK_DIR");
        unsetenv("FULL_DISK_FLAG");
        unsetenv("FULL_DISK_ERRNO");
        if (savedAsan.empty())
            unsetenv("ASAN_OPTIONS");
        else
            setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string savedAsan;
};

} // namespace

TEST(SaveFailure, TheNoticeShowsAndTheGameSavesOnceThereIsRoom) {
    for (const char* kind : {"ENOSPC", "EROFS"}) {
        SCOPED_TRACE(kind);
        FullDisk disk(kind);
        const std::string data = disk.dir + "/data";
        {
            e2e::GameProcess g({"--stage-select", "--seed", "1", "--data-dir", data});
            g.advance(0.5);
            ASSERT_TRUE(shown(g));
            EXPECT_TRUE(g.hasLogLine("SaveNotice: progress cannot be saved yet; told the player"));
            EXPECT_FALSE(fs::exists(data + "/store.json"));
            ASSERT_EQ(g.tap("SaveClose")["hit"], "SaveClose");
            g.advance(0.5);
            EXPECT_FALSE(shown(g));
            // Still full: the game keeps trying and says nothing more.
            g.advance(20);
            EXPECT_FALSE(shown(g));
            fs::remove(disk.flag);
            g.advance(10);
            EXPECT_TRUE(fs::exists(data + "/store.json"));
            EXPECT_FALSE(shown(g));
            EXPECT_EQ(g.quit(), 0);
        }
        e2e::GameProcess again({"--stage-select", "--seed", "1", "--data-dir", data});
        again.advance(0.5);
        EXPECT_FALSE(shown(again));
        EXPECT_EQ(again.store()["ints"]["recOpenCnt3"], 0);
        EXPECT_FALSE(again.store()["texts"]["setUUIDmock"].get<std::string>().empty());
    }
}
