// Screen fitting on the phone sizes we care about, and UIControl's moves.
#include "screens/UiMng.h"
#include "unit/TestWorld.h"
#include <gtest/gtest.h>

using game::UiMng;

// Expected heights follow from scaling the screen to a width of 640: 1080x2340 gives 640 / 1080 *
// 2340 = 1386.67, which rounds to 1387, and the camera size is that rounded height over 200,
// 6.935. Fit is called without any world, so a wrong row points at the arithmetic and not at scene
// set-up.
TEST(UiMngFit, ScreenSizes) {
    struct Case {
        int w, h;
        double logical;
        float camera, dispS, scrnHeight, screenH;
        bool tall;
        // Half of the height above 1280, cut to a whole number: 1170x2532 gives 1385.03, so 105.03
        // too much, half of it 52.5, expected 52. The two sizes that come to exactly 1280 are not
        // tall and get no margin.
        int margin;
    };
    const Case cases[] = {
        {1080, 1920, 1138, 5.69f, 3.375f, 5.688889f, 1137.7778f, false, 0},
        {1080, 2340, 1387, 6.935f, 3.375f, 6.933333f, 1386.6667f, true, 53},
        {1440, 3200, 1422, 7.11f, 4.5f, 7.111111f, 1422.2222f, true, 71},
        {1170, 2532, 1385, 6.925f, 3.65625f, 6.925128f, 1385.0256f, true, 52},
        {1080, 2160, 1280, 6.4f, 3.375f, 6.4f, 1280.0f, false, 0},
        {720, 1440, 1280, 6.4f, 2.25f, 6.4f, 1280.0f, false, 0},
        {640, 960, 960, 4.8f, 2.0f, 4.8f, 960.0f, false, 0},
        {640, 1136, 1136, 5.68f, 2.0f, 5.68f, 1136.0f, false, 0},
    };
    for (const auto& c : cases) {
        auto m = UiMng::Fit(c.w, c.h);
        EXPECT_EQ(m.logicalHeight, c.logical) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(m.orthographicSize, c.camera) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(m.DispS, c.dispS) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(m.scrnWidth, 3.2f) << c.w << "x" << c.h;
        // The table's decimals are cut to a few digits, so these two values are compared with a
        // tolerance instead of to the last float steps.
        EXPECT_NEAR(m.scrnHeight, c.scrnHeight, 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(m.screenH, c.screenH, 1e-2) << c.w << "x" << c.h;
        EXPECT_EQ(m.tall, c.tall) << c.w << "x" << c.h;
        EXPECT_EQ(m.margin, c.margin) << c.w << "x" << c.h;
    }
}

TEST(UiMngFit, LogicalHeightRoundsHalvesToEven) {
    // 640 / 1280 * H is exact in single precision, so the halves reach the rounding as halves.
    EXPECT_EQ(UiMng::Fit(1280, 2275).logicalHeight, 1138); // 1137.5 -> even 1138
    // This half and the next tell the rounding modes apart: rounding halves up would give 1137
    // here and 1139 below, while 1137.5 ends at 1138 either way.
    EXPECT_EQ(UiMng::Fit(1280, 2273).logicalHeight, 1136); // 1136.5 -> even 1136
    EXPECT_EQ(UiMng::Fit(1280, 2277).logicalHeight, 1138); // 1138.5 -> even 1138
}

namespace {

// A world with the objects UiMng moves or resizes. Camera and canvas are fitted by the time the
// constructor returns; the start and how-to roots move when a test calls UIControl. UiMng's
// results are static, so a test with several sizes keeps each Fitted in a block of its own.
struct Fitted {
    Fitted(int w, int h, std::string model = "Phone") : tw(1, w, h) {
        tw.platform.device.model = std::move(model);
        auto& st = tw.world->createObject("StartRoot");
        // Each axis gets its own non-zero value, so a test can tell a moved coordinate from one
        // that had to stay.
        st.position = {0.5f, 2.0f, -3.0f};
        auto& ht = tw.world->createObject("HowtoRoot");
        ht.position = {1.0f, 1.0f, -4.0f};
        auto& canvasObj = tw.world->createObject("Canvas");
        auto& cv = canvasObj.add<eng::Canvas>();
        // Starts away from 640x960, so the canvas check fails if the fitting skips this canvas.
        cv.referenceResolution = {100, 100};
        tw.world->instantiate([&](eng::GameObject& root) {
            root.setName("UiMng");
            auto& ui = root.add<UiMng>();
            ui.StartScene = {&st};
            ui.HowtoScene = {&ht};
            ui.Cnvs = {&cv};
        });
        start = &st;
        howto = &ht;
        canvas = &cv;
    }
    testing_world::TestWorld tw;
    // These three point to objects of tw's world and own nothing; use them only while the fixture
    // lives.
    eng::GameObject* start;
    eng::GameObject* howto;
    eng::Canvas* canvas;
};

} // namespace

TEST(UiMngControl, CameraCanvasesAndDigits) {
    Fitted f(1080, 1920);
    EXPECT_FLOAT_EQ(f.tw.world->view().mainCamera()->orthographicSize, 5.69f);
    EXPECT_EQ(f.canvas->referenceResolution, (eng::Vec2{640, 960}));
    ASSERT_EQ(UiMng::bigNums.size(), 10u);
    ASSERT_EQ(UiMng::smlNums.size(), 10u);
    EXPECT_EQ(UiMng::scrnWidth, 3.2f);
    UiMng::mng->UIControl();
    EXPECT_FALSE(UiMng::safeArea);
    EXPECT_EQ(f.start->position.y, 2.0f); // tall enough: the start menu stays
    // The how-to screen is parked one screen width to the left and one screen height up, with its
    // depth kept.
    EXPECT_FLOAT_EQ(f.howto->position.x, -3.2f);
    EXPECT_NEAR(f.howto->position.y, 5.688889f, 1e-4);
    EXPECT_EQ(f.howto->position.z, -4.0f);
}

TEST(UiMngControl, TallScreenMarginsAndSmallOrIPadScreens) {
    {
        Fitted f(1080, 2340);
        UiMng::mng->UIControl();
        UiMng::mng->UIControl(); // a retry changes nothing
        EXPECT_TRUE(UiMng::safeArea);
        EXPECT_EQ(UiMng::addTop, 53);
        EXPECT_EQ(UiMng::addBot, 53);
        // The margin of 53 lowers the how-to screen by 53 / 100 = 0.53 world units. A second
        // UIControl that subtracted it again would give 1.06 and fail here.
        EXPECT_NEAR(f.howto->position.y, 6.933333f - 0.53f, 1e-4);
        EXPECT_EQ(f.start->position.y, 2.0f);
    }
    {
        Fitted f(640, 960);
        UiMng::mng->UIControl();
        // On a short screen the start menu goes to 1.0 - scrnHeight, here 1.0 - 4.8 = -3.8, and x
        // and z stay.
        EXPECT_NEAR(f.start->position.y, -3.8f, 1e-5);
        EXPECT_EQ(f.start->position.x, 0.5f);
        EXPECT_EQ(f.start->position.z, -3.0f);
    }
    {
        Fitted f(1536, 2048, "iPad Air");
        UiMng::mng->UIControl();
        // The iPad size gives 2048 / 1536 * 3.2 = 4.27, so the menu ends near -3.27 by the same
        // formula.
        EXPECT_NEAR(f.start->position.y, 1.0f - UiMng::scrnHeight, 1e-5);
    }
}
