/*
 * Keeps the list of failed saves and derives the message on show from it. Recording a result first
 * removes the file's earlier entry, so a file has at most one, and appends new failures at the
 * back. Each change to the list must be followed by updateSaveError, which takes the last entry's
 * message.
 */
#include "library/StorageState.h"

StorageState::StorageState()
    : io_(std::make_unique<SerialQueue>()), fileIO_(std::make_unique<SerialQueue>(WorkQueue::fileWrites)) {}

StorageState::~StorageState() = default;

void StorageState::recordSaveResult(const QString& file, const std::optional<QString>& message, bool aboutStore) {
    saveFailures_.removeIf([&file](const SaveFailure& f) { return f.file == file; });
    if (message)
        saveFailures_.append(SaveFailure{file, *message, aboutStore});
    updateSaveError();
}

bool StorageState::recordBatchResults(const QList<std::pair<QString, std::optional<QString>>>& results) {
    QList<SaveFailure> failed;
    bool anyWritten = false;
    for (const auto& [file, message] : results) {
        anyWritten = anyWritten || !message;
        saveFailures_.removeIf([&file](const SaveFailure& f) { return f.file == file; });
        // A file can occur twice in one batch; its later result wins, so a success also withdraws
        // a failure collected here.
        failed.removeIf([&file](const SaveFailure& f) { return f.file == file; });
        if (message)
            failed.append(SaveFailure{file, *message});
    }
    if (failed.isEmpty()) {
        updateSaveError();
        return anyWritten;
    }
    // The newest failure is the one shown: the batch's first goes last, and
    // says how many others failed with it.
    if (results.size() > 1)
        failed.front().message += QStringLiteral("; %1 of %2 files failed").arg(failed.size()).arg(results.size());
    // Failures a, b, c are appended as c, b, a, which leaves a, with the count in its message, at
    // the back.
    for (auto it = failed.crbegin(); it != failed.crend(); ++it)
        saveFailures_.append(*it);
    updateSaveError();
    return anyWritten;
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
