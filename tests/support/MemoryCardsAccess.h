#pragma once
// The card watcher's steps that tests drive by hand: a volume mounted or
// unmounted, as a change of the mount table reports it. Reached as
// MemoryCardsAccess(lib.memoryCards()).name(...).

#include "library/MemoryCards.h"

class MemoryCardsAccess {
public:
    explicit MemoryCardsAccess(MemoryCards& cards) : cards_(cards) {}

    void cardMounted(const QString& volume) { cards_.cardMounted(volume); }
    void cardUnmounted(const QString& volume) { cards_.cardUnmounted(volume); }

private:
    MemoryCards& cards_;
};
