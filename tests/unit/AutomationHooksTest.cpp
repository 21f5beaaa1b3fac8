// The driver's hooks of the automation commands (the browser's test mode has its own points,
// capture and viewport): each command that has one calls it, only for a line its checks take,
// and the answer is the headless one with the driver's changes alone.
#include "engine/Automation.h"
#include "engine/BoxCollider2D.h"
#include "engine/Renderer.h"
#include "unit/TestWorld.h"
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The page's points are half the game's; captures and shapes as the page has them.
class HalfSizeDriver : public eng::AutomationDriver {
  public:
    std::vector<std::string> asked; // the hooks called, in order
    std::string place;              // where a frame goes by default
    std::string refusal;
    eng::Vec2 toGame(eng::Vec2 p) override {
        asked.push_back("toGame");
        return p * 2.0f;
    }
    eng::Vec2 toDriver(eng::Vec2 p) override {
        asked.push_back("toDriver");
        return p * 0.5f;
    }
    std::string shotPath() override { return place; }
    void shotWritten(const std::string& path, json& answer) override {
        asked.push_back("shotWritten " + path);
        answer["bytes"] = "seen";
    }
    std::string shapeRefusal() override { return refusal; }
};

// Writes a file where asked; draws nothing.
class FileRenderer : public testing_world::BlankRenderer {
  public:
    bool savePng(const std::string& path) override { return bool(std::ofstream(path) << "png"); }
};

class AutomationHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        tw.platform.renderer = std::make_unique<FileRenderer>();
        // A target off the screen's centre, so that half its point lies elsewhere.
        eng::GameObject& target = tw.world->createObject("Target");
        target.position = {2, 2, 0};
        target.add<eng::BoxCollider2D>().size = {1, 1};
        point = *tw.world->view().touchPoint(target);
    }
    json withDriver(const std::string& line) {
        bool quit = false;
        return eng::Automation(*tw.world, tw.platform, &driver).handle(line, quit);
    }
    json headless(const std::string& line) {
        bool quit = false;
        return eng::Automation(*tw.world, tw.platform).handle(line, quit);
    }
    std::string touchAt(eng::Vec2 p) {
        return json({{"cmd", "touch"}, {"x", p.x}, {"y", p.y}}).dump();
    }
    testing_world::TestWorld tw;
    HalfSizeDriver driver;
    eng::Vec2 point; // where the target takes a touch, in the game's pixels
};

} // namespace

TEST_F(AutomationHooks, TouchTakesTheDriversPointAndTapAnswersInIt) {
    const eng::Vec2 half = point * 0.5f;
    EXPECT_EQ(headless(touchAt(point)), json({{"ok", true}, {"hit", "Target"}}));
    EXPECT_EQ(headless(touchAt(half))["hit"], nullptr);
    EXPECT_EQ(withDriver(touchAt(half)), json({{"ok", true}, {"hit", "Target"}}));
    EXPECT_EQ(withDriver(touchAt(point))["hit"], nullptr);
    EXPECT_EQ(driver.asked, (std::vector<std::string>{"toGame", "toGame"}));

    driver.asked.clear();
    EXPECT_EQ(headless(R"({"cmd":"tap","name":"Target"})"),
              json({{"ok", true}, {"hit", "Target"}, {"x", point.x}, {"y", point.y}}));
    EXPECT_EQ(withDriver(R"({"cmd":"tap","name":"Target"})"),
              json({{"ok", true}, {"hit", "Target"}, {"x", half.x}, {"y", half.y}}));
    EXPECT_EQ(driver.asked, std::vector<std::string>{"toDriver"});
}

TEST_F(AutomationHooks, AHookSeesOnlyLinesItsCommandTakes) {
    const char* lines[] = {
        R"({"cmd":"touch","x":"400","y":700})",   R"({"cmd":"touch","x":400})",
        R"({"cmd":"tap","name":"NoSuchObject"})", R"({"cmd":"tap"})",
        R"({"cmd":"screenshot","path":7})",
    };
    driver.place = tw.dir + "/default.png";
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(withDriver(line), headless(line));
    }
    EXPECT_TRUE(driver.asked.empty()) << driver.asked.front();
}

TEST_F(AutomationHooks, AScreenshotGoesWhereTheDriverSaysUnlessTheLineNamesAPlace) {
    EXPECT_EQ(withDriver(R"({"cmd":"screenshot"})"),
              json({{"ok", false}, {"error", "screenshot needs a \"path\""}}));
    driver.place = tw.dir + "/default.png";
    EXPECT_EQ(withDriver(R"({"cmd":"screenshot"})"),
              json({{"ok", true}, {"path", driver.place}, {"bytes", "seen"}}));
    const std::string named = tw.dir + "/named.png";
    EXPECT_EQ(withDriver(json({{"cmd", "screenshot"}, {"path", named}}).dump())["path"], named);
    EXPECT_EQ(driver.asked,
              (std::vector<std::string>{"shotWritten " + driver.place, "shotWritten " + named}));
    // A frame that could not be written is no capture.
    driver.asked.clear();
    EXPECT_EQ(withDriver(R"({"cmd":"screenshot","path":"/nonexistent-folder/x.png"})")["error"],
              "could not write /nonexistent-folder/x.png");
    EXPECT_TRUE(driver.asked.empty());
}

TEST_F(AutomationHooks, ADriverThatGivesTheShapeRefusesEveryReshapeLine) {
    driver.refusal = "the page's viewport gives the shape here";
    for (const char* line : {R"({"cmd":"reshape","width":640,"height":1136})",
                             R"({"cmd":"reshape","width":0})", R"({"cmd":"reshape"})"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(withDriver(line), json({{"ok", false}, {"error", driver.refusal}}));
    }
    driver.refusal.clear();
    for (const char* line :
         {R"({"cmd":"reshape","width":640,"height":1136})", R"({"cmd":"reshape","width":0})"})
        EXPECT_EQ(withDriver(line), headless(line)) << line;
}
