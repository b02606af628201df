#pragma once
// What the location, details and Assist operations ask of the Library's
// other operations (marks, browsing, storage, display). Library fills these
// in once, when it builds the parts; an operation that moves to a part of
// its own is then reached there instead.

#include "library/LibraryTypes.h"
#include "model/Model.h"
#include "model/ZoomCommand.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct SaveBatch;

struct LibraryCalls {
    // browsing
    std::function<void()> filterChanged;
    std::function<void(QSet<QString>)> setSelectedKeys;
    std::function<std::optional<Photo>()> currentPhoto;
    std::function<std::optional<QString>()> currentKey;
    std::function<void(qint64)> select;
    std::function<void(int)> step;
    std::function<void()> resort;
    std::function<QString(const Photo&)> folderLabel;
    std::function<int()> pickCount;

    // marks and undo
    std::function<void(UndoStep)> pushUndo;
    std::function<void()> undo;
    std::function<bool()> editsBlocked;
    std::function<int(const QList<qint64>&, const std::function<void(Mark&)>&)> applyMarks;
    std::function<void(bool, const std::function<void(Mark&)>&)> update;
    std::function<void(const Photo&, const Mark&)> save;
    std::function<void(const QList<qint64>&)> marksChanged;
    std::function<void(bool, int)> sessionMarked;

    // storage
    std::function<void(const QString&, const std::optional<QString>&, bool)> noteSaveResult;
    std::function<void(const QString&, std::function<std::optional<QString>()>)> queueSidecarWrite;
    std::function<void()> storeChanged;
    std::function<std::shared_ptr<SaveBatch>()> beginSaveBatch;
    std::function<void(const std::shared_ptr<SaveBatch>&)> endSaveBatch;

    // display
    std::function<void(QImage)> setOverlayImage;
    std::function<void(ZoomCommand::Kind)> zoom;
    std::function<void(bool)> loadFullRes;
};
