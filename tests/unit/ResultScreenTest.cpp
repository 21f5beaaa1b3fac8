// The result screen on the real template: sign, count groups and digits, the merge it runs,
// the share text, and the music when it goes.
#include "engine/AudioSource.h"
#include "match/GmMng.h"
#include "progress/DataMng.h"
#include "screens/ResultMng.h"
#include "screens/UiMng.h"
#include "unit/TestWorld.h"
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

using game::GmMng;

namespace {

struct Case {
    const char* what;
    int stage, player, computer;
    int saveMode;
    int countBefore;     // recOpenCnt of the stage before the match; cells 0.. are open
    int newCells;        // cells after them that the player holds at the end
    std::size_t sign;    // 0 won, 1 lost, 2 draw
    bool shiftP, shiftE; // the count groups move right
    const char* message;
};

const Case kCases[] = {
    {"a win on the third stage", 2, 40, 24, 1, 20, 0, 0, true, true,
     "ミニブランブルのリバーシで遊んだよ！【ステージ3】白40 黒24で勝ったよ！コンプリートまであと44"
     "枚！ #もりのブランブル #Bramble #BrambleMiniDuel"},
    {"a loss", 0, 9, 55, 1, 0, 9, 1, false, true,
     "ミニブランブルのリバーシで遊んだよ！【ステージ1】白9 黒55で負けちゃった…コンプリートまであと"
     "64枚！ #もりのブランブル #Bramble #BrambleMiniDuel"},
    {"a draw that is not saved", 6, 32, 32, 1, 5, 10, 2, true, true,
     "ミニブランブルのリバーシで遊んだよ！【ステージ7】白32 黒32で引き分け。コンプリートまであと"
     "59枚！ #もりのブランブル #Bramble #BrambleMiniDuel"},
    {"a draw that is saved", 6, 32, 32, 0, 5, 10, 2, true, true,
     "ミニブランブルのリバーシで遊んだよ！【ステージ7】白32 黒32で引き分け。コンプリートまであと"
     "49枚！ #もりのブランブル #Bramble #BrambleMiniDuel"},
    {"a completing win", 15, 40, 24, 1, 60, 4, 0, true, true,
     "ミニブランブルのリバーシで遊んだよ！【ステージ16】白40 "
     "黒24で勝ったよ！ステージコンプリート！ "
     "#もりのブランブル #Bramble #BrambleMiniDuel"},
};

// A result screen over a finished match, with the main music on a data holder of its own.
struct Result {
    explicit Result(const Case& c, int bgmFlag = 0) {
        auto& store = *tw.platform.store;
        std::string open;
        for (int i = 0; i < 64; ++i)
            open += std::string(i < c.countBefore ? "1" : "0") + (i < 63 ? "," : "");
        store.setString("recOpenPoint" + std::to_string(c.stage), open);
        store.setInt("recOpenCnt" + std::to_string(c.stage), c.countBefore);
        store.setInt("setSaveMode", c.saveMode);
        store.setInt("setBgmFlag", bgmFlag);
        game::DataMng::Load(store, tw.platform.log);
        for (int d = 0; d < 10; ++d)
            game::UiMng::bigNums.push_back(
                tw.platform.resources->sprite("big_" + std::to_string(d)));
        auto& holder = tw.world->createObject("DataMng");
        bgm = &holder.add<eng::AudioSource>();
        bgm->clip = "bgm_main";
        game::DataMng::mainBgm = bgm;
        GmMng::stgNo = c.stage;
        GmMng::score = {c.player, c.computer};
        GmMng::recOpenBox.assign(64, 0);
        for (int i = c.countBefore; i < c.countBefore + c.newCells; ++i)
            GmMng::recOpenBox[static_cast<std::size_t>(i)] = 1;
        GmMng::recOpenBox[0] = 1; // already open (or a loss): never counted again
        root = &tw.world->instantiate(layout::ResultScene);
        rm = root->get<game::ResultMng>();
    }
    std::string shared() {
        for (const auto& call : tw.platform.calls.calls())
            if (call["type"] == "share") return call["text"];
        return "";
    }
    testing_world::TestWorld tw;
    eng::AudioSource* bgm = nullptr;
    eng::GameObject* root = nullptr;
    game::ResultMng* rm = nullptr;
};

} // namespace

// Only a win cheers: confetti and a joyful mascot; a loss shows a worried one, a draw a smile.
TEST(ResultScreen, OnlyAWinCheers) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Result r(c);
        eng::GameObject* confetti = r.root->find("ResultConfetti");
        eng::GameObject* mascot = r.root->find("ResultMascot");
        ASSERT_TRUE(confetti && mascot);
        const char* mood[] = {"result_mascot_win", "result_mascot_lose", "result_mascot_draw"};
        EXPECT_EQ(confetti->activeInHierarchy(), c.sign == 0);
        auto* sr = mascot->get<eng::SpriteRenderer>();
        ASSERT_TRUE(sr && sr->sprite);
        EXPECT_EQ(sr->sprite->name, mood[c.sign]);
    }
}

TEST(ResultScreen, SignGroupsDigitsMergeAndShareText) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Where the groups lie in the template.
        eng::Vec3 laidP, laidE;
        {
            testing_world::TestWorld plain;
            auto& r = plain.world->instantiate(layout::ResultScene);
            auto* m = r.get<game::ResultMng>();
            laidP = m->ScrObjPosi[0];
            laidE = m->ScrObjPosi[1];
            GmMng::score = {0, 0};
        }
        Result r(c);
        EXPECT_EQ(r.rm->Index->sprite, r.rm->IndexText[c.sign]);
        EXPECT_NEAR(r.rm->ScrObj[0]->position.x, laidP.x + (c.shiftP ? 0.21f : 0), 1e-5);
        EXPECT_NEAR(r.rm->ScrObj[1]->position.x, laidE.x + (c.shiftE ? 0.21f : 0), 1e-5);
        auto digit = [&](const eng::CompRef<eng::SpriteRenderer>& sr) {
            return sr->sprite ? sr->sprite->name : std::string("blank");
        };
        EXPECT_EQ(digit(r.rm->ScrDigsP[0]), "big_" + std::to_string(c.player % 10));
        EXPECT_EQ(digit(r.rm->ScrDigsP[1]),
                  c.player < 10 ? "blank" : "big_" + std::to_string(c.player / 10));
        EXPECT_EQ(digit(r.rm->ScrDigsE[1]),
                  c.computer < 10 ? "blank" : "big_" + std::to_string(c.computer / 10));
        // The merge ran with the screen: a win or save mode 0 adds the new cells, and the
        // log line is written only then.
        bool merged = c.saveMode == 0 || c.player > c.computer;
        int after = c.countBefore + (merged ? c.newCells : 0);
        EXPECT_EQ(r.tw.platform.store->getInt("recOpenCnt" + std::to_string(c.stage)), after);
        bool logged = false;
        for (const auto& line : r.tw.platform.log.lines())
            logged = logged || line.rfind("no: " + std::to_string(c.stage) + " cnt: ", 0) == 0;
        EXPECT_EQ(logged, merged);
        EXPECT_TRUE(r.root->get<eng::AudioSource>()->isPlaying()); // the result sound

        ASSERT_EQ(r.tw.tap(*r.root->find("ShareBtn")), "ShareBtn");
        r.tw.advance(0.3);
        EXPECT_EQ(r.shared(), ""); // handed over after half a second
        r.tw.advance(0.3);
        EXPECT_EQ(r.shared(), c.message);
    }
}

TEST(ResultScreen, MusicSwitchDecidesResultSoundAndTheRestart) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        Result r(kCases[0], flag);
        EXPECT_EQ(r.root->get<eng::AudioSource>()->isPlaying(), flag == 0);
        r.bgm->setVolume(0);
        ASSERT_EQ(r.tw.tap(*r.root->find("MenuBtn")), "MenuBtn");
        r.tw.advance(0.05);
        EXPECT_EQ(r.bgm->isPlaying(), flag == 0);
        EXPECT_FLOAT_EQ(r.bgm->volume(), flag == 0 ? 1.0f : 0.0f);
    }
}

// The opened count is read from the store file; a damaged one must not overflow the text.
TEST(ResultScreen, ShareTextSurvivesADamagedCount) {
    std::string text = game::ResultMng::ShareText(0, 40, 24, std::numeric_limits<int>::min());
    EXPECT_NE(text.find("コンプリートまであと2147483712枚"), std::string::npos) << text;
    EXPECT_NE(game::ResultMng::ShareText(0, 40, 24, 60).find("あと4枚"), std::string::npos);
}

namespace {

// Keeps the size of every picture drawn and of every one announced ahead, by name.
class SizeLog : public testing_world::BlankRenderer {
  public:
    SizeLog(int w, int h) : w_(w), h_(h) {}
    std::multimap<std::string, eng::Vec2> drawn, prepared;
    int width() const override { return w_; }
    int height() const override { return h_; }
    void begin(eng::Color) override { drawn.clear(); }
    void drawSprite(const eng::Sprite& s, eng::Rect dst, eng::Color) override {
        if (s) drawn.emplace(s->name, eng::Vec2{dst.w, dst.h});
    }
    void prepareSprite(const eng::Sprite& s, eng::Rect dst) override {
        if (s) prepared.emplace(s->name, eng::Vec2{dst.w, dst.h});
    }

  private:
    int w_, h_;
};

} // namespace

// The match's end announces the result screen's pictures at the sizes that screen then draws
// them at, to the exact float (the browser keeps a copy under its rounded size): every
// picture announced is drawn at that size, and every picture that covers a good part of the
// screen is announced, whatever the outcome and on a screen taller or wider than the art.
TEST(ResultScreen, PicturesAnnouncedAheadAreDrawnAtThoseSizes) {
    const std::pair<int, int> screens[] = {{1170, 2532}, {1536, 2048}, {640, 1136}};
    const std::array<int, 2> scores[] = {{40, 24}, {9, 55}, {32, 32}};
    for (auto [sw, sh] : screens)
        for (const auto& score : scores) {
            SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + ", " +
                         std::to_string(score[0]) + ":" + std::to_string(score[1]));
            testing_world::TestWorld tw(1, sw, sh);
            auto log = std::make_unique<SizeLog>(sw, sh);
            SizeLog& sizes = *log;
            tw.platform.renderer = std::move(log);
            for (int d = 0; d < 10; ++d)
                game::UiMng::bigNums.push_back(
                    tw.platform.resources->sprite("big_" + std::to_string(d)));
            GmMng::score = score;
            GmMng::recOpenBox.assign(64, 0);
            layout::PrepareResultPictures(*tw.world);
            tw.world->instantiate(layout::ResultScene);
            tw.world->render(sizes, false);

            ASSERT_EQ(sizes.prepared.count("result_bg"), 1u);
            EXPECT_EQ(sizes.prepared.count("result_confetti"), score[0] > score[1] ? 1u : 0u);
            for (const auto& [name, size] : sizes.prepared) {
                bool same = false;
                auto [from, to] = sizes.drawn.equal_range(name);
                for (auto it = from; it != to; ++it)
                    same = same || (it->second.x == size.x && it->second.y == size.y);
                EXPECT_TRUE(same) << name << " announced at " << size.x << "x" << size.y
                                  << ", drawn otherwise or not at all";
            }
            const float big = static_cast<float>(sw) * static_cast<float>(sh) / 8;
            for (const auto& [name, size] : sizes.drawn) {
                if (size.x * size.y < big) continue;
                EXPECT_EQ(sizes.prepared.count(name), 1u) << name << " was not announced";
            }
        }
}
