#include "library/FolderState.h"

FolderState::FolderState() = default;
FolderState::~FolderState() = default;
