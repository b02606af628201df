#include "library/SessionState.h"

SessionState::SessionState() = default;
SessionState::~SessionState() = default;
