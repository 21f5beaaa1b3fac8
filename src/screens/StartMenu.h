#pragma once
#include "engine/BuildSettings.h"
#include "engine/Component.h"
#include "engine/Device.h"
#include "engine/World.h"
#include <string>

namespace game {

class StartMng;

// A button of the start menu, told apart by its object's name.
class StartMenu : public eng::Component {
  public:
    eng::CompRef<StartMng> startMng;
    // The screen this button opens ("StartBtn", "HowtoBtn", "SettingBtn" only).
    eng::Template InstGameObj;

    // The maker's app list and the character's site, as the buttons open them.
    static std::string AppListUrl(const eng::BuildSettings& settings);
    static std::string CharacterSiteUrl(const eng::BuildSettings& settings, eng::PlatformKind kind);

    const char* typeName() const override { return "StartMenu"; }

  protected:
    void onTouchReleased() override;
};

} // namespace game
