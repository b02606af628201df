#include "library/DetailsState.h"

DetailsState::DetailsState() = default;
DetailsState::~DetailsState() = default;
