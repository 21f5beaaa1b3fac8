#pragma once
#include "engine/AudioSource.h"
#include "engine/Component.h"
#include "engine/KeyValueStore.h"
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace eng {
class Log;
} // namespace eng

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
    static std::optional<std::string>
        Area; // the player's country, once the start-up checks found it

    // The start hand-over: entered when the start-up checks are through.
    void AdSetting();

    // Writes the defaults of missing keys and fills openPoint from the store. Runs when the
    // data holder is created; public so tests and tools can run it on a bare store.
    static void Load(eng::KeyValueStore& store, eng::Log& log);

    // Adds the cells the player held at the end of a finished match (marks m, 64 values) to
    // the progress of stage N, when the save mode allows it (see setSaveMode).
    static void ProgressMerge(eng::KeyValueStore& store, eng::Log& log, int N, int p, int q,
                              const std::vector<int>& m);

    // Developer aid (--dev-open STAGE:COUNT): marks the first COUNT cells of a stage as opened,
    // text and count, before the load reads them. Returns false (and writes nothing) for a
    // stage outside 0..15 or a count outside 0..64.
    static bool devOpen(eng::KeyValueStore& store, int stage, int count);

    // How this game's saved values meet another copy's (another process on the data
    // folder, another tab): opened cells are only ever added, so each stage's row is the
    // union of both rows and its count that row's tally. Every other key keeps its last
    // written value (the store's own rule).
    static void MergeStored(const eng::KeyValueStore::Values& mine,
                            const eng::KeyValueStore::Values& theirs,
                            eng::KeyValueStore::Values& merged);
    // Another copy's cells came into the store: they open in openPoint too, and the stage
    // tiles on show take them at once.
    void TakeIn();

    // The level a match plays: the stored setStageLv when it is 0, 1 or 2, otherwise 1.
    static int StageLevel(const eng::KeyValueStore& store);

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "DataMng"; }

  protected:
    void onCreated() override;
    void onDestroyed() override;
};

} // namespace game
