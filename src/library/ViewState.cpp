#include "library/ViewState.h"

ViewState::ViewState() = default;
ViewState::~ViewState() = default;
