#include "library/StorageState.h"

StorageState::StorageState() : io_(std::make_unique<SerialQueue>()), fileIO_(std::make_unique<SerialQueue>()) {}

StorageState::~StorageState() = default;

void StorageState::recordSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore) {
    saveFailures_.removeIf([&file](const SaveFailure& f) { return f.file == file; });
    if (message)
        saveFailures_.append(SaveFailure{file, *message, aboutStore});
    updateSaveError();
}

bool StorageState::dropStoreFailures() {
    if (saveFailures_.removeIf([](const SaveFailure& f) { return f.aboutStore; }) == 0)
        return false;
    updateSaveError();
    return true;
}

void StorageState::updateSaveError() {
    if (saveFailures_.isEmpty())
        saveError_.reset();
    else
        saveError_ = saveFailures_.back().message;
}
