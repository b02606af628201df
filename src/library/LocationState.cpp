#include "library/LocationState.h"

LocationState::LocationState() = default;
LocationState::~LocationState() = default;
