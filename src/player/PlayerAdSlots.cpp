/*
 * Keeps the single factory in a function-local static, created at its first use.
 */
#include "player/PlayerAdSlots.h"

namespace {
PlayerAdSlots::Factory& storedFactory() {
    static PlayerAdSlots::Factory factory;
    return factory;
}
}  // namespace

void PlayerAdSlots::setFactory(Factory factory) { storedFactory() = std::move(factory); }

const PlayerAdSlots::Factory& PlayerAdSlots::factory() { return storedFactory(); }
