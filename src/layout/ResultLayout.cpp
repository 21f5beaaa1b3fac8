#include "engine/AudioSource.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/FocusHint.h"
#include "engine/Placement.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "match/GmMng.h"
#include "screens/ResultMenu.h"
#include "screens/ResultMng.h"
#include <algorithm>

namespace layout {

namespace {

// Drawing orders of the result screen: above the match (200s).
constexpr int kBg = 300, kConfetti = 301, kFrame = 301, kDigit = 302, kSign = 302, kButton = 303;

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
        const char* mood = score[0] > score[1] ? "win" : score[0] < score[1] ? "lose" : "draw";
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
    // Taller screens than the art: scaled up evenly to fill the height (the sides are trees).
    // Shorter ones: it rests on the bottom edge, so the mascot at its foot stays in view and
    // only sky goes at the top.
    eng::placeBy(bg, [](eng::GameObject& o) {
        const float cover = coverScale(o.world());
        o.scale = {cover, cover, 1};
        o.position.y = -halfViewHeight(o.world()) + kArtHeight * 0.5f * cover;
    });
    bg.add<eng::BoxCollider2D>().size = {kArtWidth, 20.0f};
    auto& confetti = bg.addChild("ResultConfetti");
    picture(confetti, "result_confetti", kArtSize, kConfetti);
    // The mascot stands at the foot of the view, wholly inside its right edge.
    auto& mascot = root.addChild("ResultMascot");
    eng::placeBy(mascot, [](eng::GameObject& o) {
        o.position = {2.05f, view(o.world()).bottom + 1.08f, -0.05f};
    });
    auto& mood = root.add<ResultMood>();
    mood.mascot = &picture(mascot, "", {2.1f, 2.1f}, kFrame);
    mood.confetti = &confetti;

    auto& sign = root.addChild("Index");
    sign.position = {0, 2.9f, -0.05f};
    rm.Index = &picture(sign, "", {4.0f, 1.4f}, kSign);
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

} // namespace layout
