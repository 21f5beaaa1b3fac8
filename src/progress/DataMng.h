#pragma once
#include "platform/AudioSource.h"
#include "platform/Component.h"
#include <array>
#include <optional>
#include <string>

namespace game {

// The data holder of the first scene: writes the defaults of missing progress and settings
// keys, loads every stage's progress into openPoint and carries the main music source.
class DataMng : public eng::Component {
public:
    static eng::CompRef<DataMng> mng;
    static eng::CompRef<eng::AudioSource> mainBgm;
    static eng::ObjRef mainBgmObj;
    static constexpr int stgCnt = 16;
    static std::array<std::array<int, 64>, stgCnt> openPoint;
    static std::optional<std::string> Area; // the player's country, once the start-up checks found it

    // The start hand-over: entered when the start-up checks are through.
    void AdSetting();

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "DataMng"; }

protected:
    void created() override;
};

} // namespace game
