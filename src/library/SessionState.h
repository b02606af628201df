#pragma once
// The culling session's counts and the slideshow.

class SessionState {
public:
    SessionState();
    ~SessionState();
};
