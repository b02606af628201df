#pragma once
// Where the open folder's marks are kept and how saving them goes: the storage, the store, the files that could not be written.

class StorageState {
public:
    StorageState();
    ~StorageState();
};
