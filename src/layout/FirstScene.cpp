#include "app/CmnMng.h"
#include "app/GameIdentity.h"
#include "common/Velmo.h"
#include "engine/AudioSource.h"
#include "engine/BoxCollider2D.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/Platform.h"
#include "layout/LayoutKit.h"
#include "layout/Layouts.h"
#include "progress/DataMng.h"
#include "screens/UiMng.h"
#include <string>

namespace layout {

namespace {

std::vector<eng::Sprite> digits(eng::Platform& platform, const std::string& prefix) {
    std::vector<eng::Sprite> out;
    for (int d = 0; d < 10; ++d)
        out.push_back(platform.resources->sprite(prefix + std::to_string(d)));
    return out;
}

} // namespace

// The first scene: the long-lived objects, created in the order their start-up needs.
// Screen fitting comes last, so its start of the maker's checks follows everyone's start-up.
void buildFirstScene(eng::World& world, const eng::Options& options) {
    registerGameState(world);
    focusRing(world);
    auto& platform = world.platform();
    const game::DevFlags dev = game::DevFlags::from(options);
    world.instantiate([](eng::GameObject& root) {
        root.setName("Main Camera");
        root.add<eng::Camera>().background = eng::Color::fromBytes(30, 60, 40);
        root.position.z = -10;
    });
    // Where screen fitting places the start menu and the how-to screen; their templates
    // take these positions when they are created.
    auto& startPos = world.createObject("StartScenePos");
    startPos.position = {0, -4.68f, 0};
    auto& howtoPos = world.createObject("HowtoScenePos");
    howtoPos.position = kHowtoPlace;

    // Developer aids: no start-up notice in the way of stage select; pre-opened cells
    // written before the data holder loads the progress.
    if (dev.stageSelect) game::Velmo::devSkipChecks = true;
    for (auto [stage, count] : dev.devOpen)
        if (!game::DataMng::devOpen(*platform.store, stage, count))
            platform.log.line("--dev-open " + std::to_string(stage) + ":" + std::to_string(count) +
                              " ignored");

    world.instantiate([](eng::GameObject& root) {
        root.setName("DataMng");
        auto& bgm = root.add<eng::AudioSource>();
        bgm.clip = "bgm_main";
        bgm.loop = true;
        root.add<game::DataMng>();
    });
    // The app services carry the blocker that keeps the start menu out of reach until the
    // title has faded; it lies in front of every world-space screen.
    auto& cmn = world.instantiate([](eng::GameObject& root) {
        root.setName("CmnMng");
        root.position = {0, 0, -5};
        root.add<eng::BoxCollider2D>().size = {kArtWidth, 24.0f};
        root.add<game::CmnMng>();
    });
    auto& velmo = world.instantiate(VelmoObject);
    world.instantiate(SaveNoticeObject);
    if (!dev.stageSelect) world.instantiate(TitleScene);

    eng::ObjRef velmoRef(&velmo);
    eng::ObjRef startRef(&startPos);
    eng::ObjRef howtoRef(&howtoPos);
    std::vector<eng::CompRef<eng::Canvas>> canvases;
    world.forEachObject([&](eng::GameObject& o) {
        if (auto* c = o.get<eng::Canvas>()) canvases.push_back(c);
    });
    auto big = digits(platform, "big_");
    auto small = digits(platform, "sml_");
    world.instantiate([&](eng::GameObject& root) {
        root.setName("UiMng");
        auto& ui = root.add<game::UiMng>();
        ui.VelmoObject = velmoRef;
        ui.BigNums = big;
        ui.SmlNums = small;
        ui.StartScene = {startRef};
        ui.HowtoScene = {howtoRef};
        ui.Cnvs = canvases;
    });

    if (dev.stageSelect) {
        // Developer start: straight to stage select over the start menu, no title.
        if (auto* blocker = cmn.get<eng::BoxCollider2D>()) blocker->setEnabled(false);
        world.instantiate(StartScene);
        world.instantiate(SelectScene);
    }
}

} // namespace layout
