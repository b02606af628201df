#include "library/DisplayState.h"

DisplayState::DisplayState() = default;
DisplayState::~DisplayState() = default;
