// Finding the open folder's photos by key, and the photos a command acts on.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"

std::optional<qint64> Library::index(const QString& key) const {
    const qsizetype at = folder_->photoKeys().indexOf(key);
    return at < 0 ? std::nullopt : std::optional<qint64>(at);
}

QList<Photo> Library::selectionOrCurrent() const {
    QList<Photo> chosen;
    if (!browse_->selectedKeys().isEmpty()) {
        for (qsizetype id = 0; id < folder_->photos().size(); ++id)
            if (browse_->selectedKeys().contains(folder_->photoKeys()[id]))
                chosen.append(folder_->photos()[id]);
    } else if (const auto photo = currentPhoto()) {
        chosen.append(*photo);
    }
    return chosen;
}
