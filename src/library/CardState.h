#pragma once
// Recent folders and the memory cards seen by the card watcher.

class CardState {
public:
    CardState();
    ~CardState();
};
