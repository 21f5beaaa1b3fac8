// The screens' backgrounds on the screen sizes we ship for: the stage-select heading stays in
// view, and no screen leaves the view's top or bottom uncovered.
#include "engine/SpriteRenderer.h"
#include "screens/UiMng.h"
#include "unit/TestWorld.h"
#include <gtest/gtest.h>

namespace {

// Top and bottom edge of a renderer's picture in world units.
std::pair<float, float> edges(const eng::GameObject& obj) {
    const auto* sr = obj.get<eng::SpriteRenderer>();
    float y = obj.worldPosition().y;
    float half = sr->size.y * 0.5f * obj.scale.y * (obj.parent() ? obj.parent()->scale.y : 1.0f);
    return {y + half, y - half};
}

} // namespace

TEST(ScreenFit, BackgroundsCoverTheViewAndKeepTheHeading) {
    const std::pair<int, int> sizes[] = {
        {640, 960}, {640, 1136}, {1080, 1920}, {1080, 2340}, {1440, 3200}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        testing_world::TestWorld tw(1, w, h);
        const float half = game::UiMng::Fit(w, h).orthographicSize;
        tw.world->view().mainCamera()->orthographicSize = half;
        const float eps = 0.01f;

        auto& select = tw.world->instantiate(layout::SelectScene);
        auto [artTop, artBottom] = edges(select);
        // The heading is the art's top 1.12 units: wholly in view.
        EXPECT_LE(artTop, half + eps);
        EXPECT_GE(artTop - 1.12f, -half);
        float top = artTop, bottom = artBottom;
        for (const char* band : {"BandTop", "BandBottom"})
            if (auto* b = select.find(band)) {
                auto [t, bo] = edges(*b);
                top = std::max(top, t);
                bottom = std::min(bottom, bo);
            }
        EXPECT_GE(top, half - eps);
        EXPECT_LE(bottom, -half + eps);
        // The tiles and buttons stay in view.
        for (const char* name : {"Stage0", "Stage7", "NextBtn", "BackBtn"}) {
            float y = select.find(name)->worldPosition().y;
            EXPECT_LT(y + 0.9f, half) << name;
            EXPECT_GT(y - 0.4f, -half) << name;
        }

        using Screen = std::pair<eng::Template, std::string>;
        for (const auto& [tmpl, bgName] :
             {Screen{layout::MatchScene, "MatchBg"}, Screen{layout::ResultScene, "ResultBg"}}) {
            auto& screen = tw.world->instantiate(tmpl);
            auto [t, b] = edges(*screen.find(bgName));
            EXPECT_GE(t, half - eps) << bgName;
            EXPECT_LE(b, -half + eps) << bgName;
            tw.world->destroy(&screen);
            tw.advance(0.02);
        }
    }
}
