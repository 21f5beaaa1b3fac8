#include "layout/Layouts.h"
#include "platform/AudioSource.h"
#include "platform/Camera.h"
#include "progress/DataMng.h"
#include "screens/UiMng.h"

namespace layout {

// The first scene: the long-lived objects. (Grows into the full first scene with the
// title, the app services and the maker's module.)
void buildFirstScene(eng::World& world, const eng::Options& options) {
    registerGameState(world);
    world.instantiate([](eng::GameObject& root) {
        root.setName("Main Camera");
        root.add<eng::Camera>().background = eng::Color::fromBytes(30, 60, 40);
        root.position.z = -10;
    });
    world.instantiate([](eng::GameObject& root) {
        root.setName("DataMng");
        auto& bgm = root.add<eng::AudioSource>();
        bgm.clip = "bgm_main";
        bgm.loop = true;
        root.add<game::DataMng>();
    });
    world.instantiate([](eng::GameObject& root) {
        root.setName("UiMng");
        root.add<game::UiMng>();
    });
    if (options.stageSelect) world.instantiate(SelectScene);
    else world.instantiate(DemoScene);
}

} // namespace layout
