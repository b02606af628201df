#pragma once
// What of the folder is shown: the visible list, the current photo, the selection and the filters.

class BrowseState {
public:
    BrowseState();
    ~BrowseState();
};
