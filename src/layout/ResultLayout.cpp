#include "engine/AudioSource.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/FocusHint.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/Renderer.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "match/GmMng.h"
#include "screens/ResultMenu.h"
#include "screens/ResultMng.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace layout {

namespace {

// Drawing orders of the result screen: above the match (200s).
constexpr int kBg = 300, kConfetti = 301, kFrame = 301, kDigit = 302, kSign = 302, kButton = 303;
constexpr eng::Vec2 kMascotSize{2.1f, 2.1f};
constexpr eng::Vec3 kSignAt{0, 2.9f, -0.05f};
constexpr eng::Vec2 kSignSize{4.0f, 1.4f};

// The match's final counts as the result screen reads them: its mood, and its sign's name.
const char* moodOf(const std::array<int, 2>& score) {
    return score[0] > score[1] ? "win" : score[0] < score[1] ? "lose" : "draw";
}

// Taller screens than the art: the background is scaled up evenly to fill the height (the
// sides are trees). Shorter ones: it rests on the bottom edge, so the mascot at its foot stays
// in view and only sky goes at the top.
float backgroundY(const eng::World& world, float cover) {
    return -halfViewHeight(world) + kArtHeight * 0.5f * cover;
}
// The mascot stands at the foot of the view, wholly inside its right edge.
eng::Vec3 mascotAt(const eng::World& world) {
    return {2.05f, view(world).bottom + 1.08f, -0.05f};
}

// How the screen feels about the match: a win cheers (confetti, a joyful mascot), a loss does
// not (no confetti, a mascot with a worried face), a draw smiles. It reads the match's final
// counts, which stand before the result screen is created.
class ResultMood : public eng::Component {
  public:
    eng::CompRef<eng::SpriteRenderer> mascot;
    eng::ObjRef confetti;
    const char* typeName() const override { return "ResultMood"; }

  protected:
    void onCreated() override {
        const auto& score = game::GmMng::score;
        const char* mood = moodOf(score);
        if (mascot)
            mascot->sprite = gameObject().world().platform().resources->sprite("result_mascot_" +
                                                                               std::string(mood));
        if (confetti) confetti->setActive(score[0] > score[1]);
    }
};

} // namespace

void ResultScene(eng::GameObject& root) {
    root.setName("ResultScene");
    root.position = {0, 0, -3};
    auto& res = *root.world().platform().resources;
    auto& se = root.add<eng::AudioSource>();
    se.clip = "se_result";
    auto& rm = root.add<game::ResultMng>();

    // The background swallows touches meant for the match screen beneath.
    auto& bg = root.addChild("ResultBg");
    picture(bg, "result_bg", kArtSize, kBg);
    eng::placeBy(bg, [](eng::GameObject& o) {
        const float cover = coverScale(o.world());
        o.scale = {cover, cover, 1};
        o.position.y = backgroundY(o.world(), cover);
    });
    bg.add<eng::BoxCollider2D>().size = {kArtWidth, 20.0f};
    auto& confetti = bg.addChild("ResultConfetti");
    picture(confetti, "result_confetti", kArtSize, kConfetti);
    auto& mascot = root.addChild("ResultMascot");
    eng::placeBy(mascot, [](eng::GameObject& o) { o.position = mascotAt(o.world()); });
    auto& mood = root.add<ResultMood>();
    mood.mascot = &picture(mascot, "", kMascotSize, kFrame);
    mood.confetti = &confetti;

    auto& sign = root.addChild("Index");
    sign.position = kSignAt;
    rm.Index = &picture(sign, "", kSignSize, kSign);
    rm.IndexText = {res.sprite("sign_win"), res.sprite("sign_lose"), res.sprite("sign_draw")};

    auto score = [&](const char* name, const char* frameName, float x, const char* digitsName,
                     std::vector<eng::CompRef<eng::SpriteRenderer>>& digs) -> eng::GameObject& {
        auto& f = root.addChild(name);
        f.position = {x, 1.1f, -0.05f};
        f.scale = {1.3f, 1.3f, 1};
        picture(f, frameName, {2.0f, 1.0f}, kFrame);
        auto& g = f.addChild(digitsName);
        g.position = {0.37f, 0, 0}; // a lone digit sits in the middle of the window
        auto& units = g.addChild(std::string(digitsName) + "0");
        digs.push_back(&picture(units, "", {0.4f, 0.6f}, kDigit));
        auto& tens = g.addChild(std::string(digitsName) + "1");
        tens.position = {-0.42f, 0, 0};
        digs.push_back(&picture(tens, "", {0.4f, 0.6f}, kDigit));
        return g;
    };
    rm.ScrObj[0] = &score("ResultP", "score_frame_player", -1.5f, "ScrDigsP", rm.ScrDigsP);
    rm.ScrObj[1] = &score("ResultE", "score_frame_cpu", 1.5f, "ScrDigsE", rm.ScrDigsE);

    auto button = [&](const char* name, const char* pic, eng::Vec2 pos) -> eng::GameObject& {
        auto& b = root.addChild(name);
        b.position = {pos.x, pos.y, -0.1f};
        picture(b, pic, {2.4f, 0.8f}, kButton);
        b.add<eng::BoxCollider2D>();
        b.add<game::ResultMenu>().InstGmObj = &root;
        return b;
    };
    button("ShareBtn", "btn_share", {0, -0.8f});
    // Escape goes back to stage select, where the player came from.
    button("MenuBtn", "btn_stageselect", {-1.4f, -2.0f}).add<eng::FocusHint>().cancel = true;
    button("TopBtn", "btn_top", {1.4f, -2.0f});
    button("VelmoBtn", "btn_applist", {0, -3.2f});
}

// The result screen comes whole at once over the match, most of it two pictures the size of
// the screen: a renderer that keeps pictures scaled to their drawn size is told their sizes
// while the match ends, so that screen's first frame does not scale them all in one go. The
// rectangles are worked out as the screen will place them (its root at the world's origin).
void PrepareResultPictures(eng::World& world) {
    eng::IRenderer* renderer = world.platform().renderer.get();
    if (!renderer) return;
    auto& res = *world.platform().resources;
    const eng::WorldView& v = world.view();
    auto prepare = [&](const std::string& name, eng::Vec3 at, eng::Vec2 size) {
        eng::Vec2 a = v.worldToScreen({at.x - size.x * 0.5f, at.y + size.y * 0.5f});
        eng::Vec2 b = v.worldToScreen({at.x + size.x * 0.5f, at.y - size.y * 0.5f});
        renderer->prepareSprite(res.sprite(name), {std::min(a.x, b.x), std::min(a.y, b.y),
                                                   std::abs(b.x - a.x), std::abs(b.y - a.y)});
    };
    const float cover = coverScale(world);
    const eng::Vec3 bgAt{0, backgroundY(world, cover), 0};
    prepare("result_bg", bgAt, kArtSize * cover);
    const auto& score = game::GmMng::score;
    const std::string mood = moodOf(score);
    if (score[0] > score[1]) prepare("result_confetti", bgAt, kArtSize * cover);
    prepare("result_mascot_" + mood, mascotAt(world), kMascotSize);
    prepare("sign_" + mood, kSignAt, kSignSize);
}

} // namespace layout
