#pragma once
// The open folder: its photos as the scan brings them, the scan itself and the folder list.

class FolderState {
public:
    FolderState();
    ~FolderState();
};
