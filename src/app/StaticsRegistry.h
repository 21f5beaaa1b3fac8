#pragma once
#include <vector>

namespace eng {
class World;
} // namespace eng

namespace game {

// The game's named statics, class by class: all of them are reset before a new world is made
// (so runs and tests stay independent) and shown by the automation protocol's "state"
// command. A class with statics registers its two functions once, in its .cpp beside the
// statics' definitions, so no list elsewhere has to be kept in step with the classes:
//
//   namespace {
//   const StaticsRegistry::Entry statics{&GmMng::resetStatics, &GmMng::registerState};
//   } // namespace
class StaticsRegistry {
  public:
    using Reset = void (*)();
    using Register = void (*)(eng::World&);

    // Constructing one adds a class; only ever made as a namespace-scope constant.
    struct Entry {
        Entry(Reset reset, Register registerState);
    };

    static void resetAll();
    static void registerAll(eng::World& world);

  private:
    struct Item {
        Reset reset;
        Register registerState;
    };
    // Built on first use, so it is ready whatever order the entries' files start in.
    static std::vector<Item>& items();
};

} // namespace game
