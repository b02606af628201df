#include "library/CardState.h"

CardState::CardState() = default;
CardState::~CardState() = default;
