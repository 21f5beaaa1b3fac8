/*
 * Keeps one list of reset and register functions, filled by the Entry constructors at program
 * start; resetAll() and registerAll() walk it in the order added.
 */
#include "app/StaticsRegistry.h"

namespace game {

StaticsRegistry::Entry::Entry(Reset reset, Register registerState) {
    items().push_back({reset, registerState});
}

std::vector<StaticsRegistry::Item>& StaticsRegistry::items() {
    static std::vector<Item> all;
    return all;
}

void StaticsRegistry::resetAll() {
    for (const Item& item : items())
        item.reset();
}

void StaticsRegistry::registerAll(eng::World& world) {
    for (const Item& item : items())
        item.registerState(world);
}

} // namespace game
