#include "library/BrowseState.h"

BrowseState::BrowseState() = default;
BrowseState::~BrowseState() = default;
