#pragma once
// Where the photos were taken: locations from sidecars and files, GPX tracks, placing on the map.

class LocationState {
public:
    LocationState();
    ~LocationState();
};
