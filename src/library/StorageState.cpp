#include "library/StorageState.h"

StorageState::StorageState() = default;
StorageState::~StorageState() = default;
