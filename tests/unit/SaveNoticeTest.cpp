// The notice that progress cannot be saved: shown once for each run of failed saves, over
// every screen, in the device's language; the store keeps trying meanwhile.
#include "progress/SaveNotice.h"
#include "layout/Layouts.h"
#include "platform/Canvas.h"
#include "platform/UIText.h"
#include "unit/TestWorld.h"
#include <cerrno>
#include <gtest/gtest.h>

namespace {

struct NoticeWorld {
    testing_world::TestWorld tw;
    int fail = 0; // the errno the store's file operations fail with, 0: they work
    explicit NoticeWorld(const std::string& language = "ja") {
        tw.platform.device.language = language;
        tw.platform.store->setFileHook(
            [this](std::string_view op, const std::string&) { return op == "open" ? fail : 0; });
        tw.world->instantiate(layout::SaveNoticeObject);
        tw.advance(0.1);
    }
    bool shown() const {
        auto* alert = tw.world->find("SaveAlert");
        auto* canvas = tw.world->find("SaveNoticeCanvas");
        return alert && alert->activeInHierarchy() && canvas &&
               canvas->get<eng::Canvas>()->enabled();
    }
    void save(int value) {
        tw.platform.store->setInt("recOpenCnt3", value);
        tw.advance(0.1);
    }
    void close() {
        auto* button = tw.world->find("SaveClose");
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(tw.tap(*button), std::optional<std::string>("SaveClose"));
        tw.advance(0.1);
    }
};

} // namespace

TEST(SaveNotice, OncePerRunOfFailedSaves) {
    NoticeWorld w;
    w.save(1);
    EXPECT_FALSE(w.shown());
    w.fail = ENOSPC; // the disk fills up
    w.save(2);
    EXPECT_TRUE(w.shown());
    EXPECT_TRUE(w.tw.hasLogLine("SaveNotice: progress cannot be saved yet; told the player"));
    w.close();
    EXPECT_FALSE(w.shown());
    // The store keeps trying; each failed try is the same run and tells nothing new.
    w.save(3);
    w.tw.advance(20);
    EXPECT_FALSE(w.shown());
    EXPECT_TRUE(w.tw.platform.store->dirty());
    w.fail = 0; // room again: the next retry saves
    w.tw.advance(10);
    EXPECT_FALSE(w.tw.platform.store->dirty());
    EXPECT_FALSE(w.shown());
    w.fail = EROFS; // and fails again later: a new run, told again
    w.save(4);
    EXPECT_TRUE(w.shown());
}

TEST(SaveNotice, ARefusedCopyFurtherOnCountsAsAFailedSave) {
    NoticeWorld w;
    w.tw.platform.store->reportCarried(false); // the browser's storage refused the document
    w.tw.advance(0.1);
    EXPECT_TRUE(w.shown());
}

TEST(SaveNotice, SpeaksTheDevicesLanguage) {
    for (const char* language : {"ja", "en"}) {
        SCOPED_TRACE(language);
        NoticeWorld w(language);
        w.fail = ENOSPC;
        w.save(1);
        ASSERT_TRUE(w.shown());
        auto text = [&](const char* name) {
            return w.tw.world->find(name)->get<eng::UIText>()->text;
        };
        if (std::string(language) == "ja") {
            EXPECT_EQ(text("SaveIndex"), "保存できません");
            EXPECT_EQ(text("SaveLink"), "閉じる");
        } else {
            EXPECT_EQ(text("SaveIndex"), "Progress Not Saved");
            EXPECT_EQ(text("SaveLink"), "Close");
            EXPECT_NE(text("SaveDiscript").find("cannot be saved yet"), std::string::npos);
        }
    }
}
