#pragma once
// Marks of the open folder's photos by id, and the undo and redo history of changes to them.

class MarkBook {
public:
    MarkBook();
    ~MarkBook();
};
