#pragma once
// What was learnt about each photo: camera metadata, IPTC, clock offsets, analysis, bursts and Assist.

class DetailsState {
public:
    DetailsState();
    ~DetailsState();
};
