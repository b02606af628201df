#pragma once
// How the folder is looked at: the mode, zoom, overlay switches, sheets and compare.

class ViewState {
public:
    ViewState();
    ~ViewState();
};
