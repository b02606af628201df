#pragma once
// The current photo's pictures on screen: display image, full resolution, details, histogram, overlays and the clip player.

class DisplayState {
public:
    DisplayState();
    ~DisplayState();
};
