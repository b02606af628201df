// Requests from outside (the file manager's Open With, a second launch, a
// drop on the window): a folder opens; a photo is shown in the folder that is
// already open when it belongs there, else its folder opens at it.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "model/PhotoScanner.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// How many folders below the root the folder lies; -1 when not inside it.
int depthBelow(const QString& folder, const QString& root) {
    if (!Paths::isSameOrInside(folder, root))
        return -1;
    const QString rest = Paths::standardized(folder).mid(Paths::standardized(root).size());
    return int(rest.split(u'/', Qt::SkipEmptyParts).size());
}

}  // namespace

void Library::openExternal(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const QString path = Paths::standardized(QFileInfo(paths.front()).absoluteFilePath());
    setSheet(std::nullopt);
    if (QFileInfo(path).isDir()) {
        open(path, false);
        return;
    }

    // A RAW file, the JPEG of the same name and their sidecar all name one
    // photo: the photo key is the path without its extension.
    const QString folder = QFileInfo(path).absolutePath();
    const QString key = photoKeyForPath(path);
    const std::optional<QString> openFolder = folder_->folderURL();
    const int depth = openFolder ? depthBelow(folder, *openFolder) : -1;
    if (depth >= 0) {
        // The scan of the open folder takes in its sub-folders: a photo there
        // belongs to the open folder, whose marks and context stay.
        const QList<Photo>& photos = folder_->photos();
        for (qint64 id = 0; id < photos.size(); ++id) {
            const Photo& photo = photos[id];
            if (photoKeyForPath(photo.rawURL.value_or(photo.displayURL)) != key)
                continue;
            if (!browse_->visible().contains(id)) {
                setSearchText(QString());
                clearFilters();
                if (browse_->exifFilter().isActive())
                    setExifFilter(ExifFilter());
                // The folder list's choice hides it too when it names another sub-folder.
                if (!browse_->visible().contains(id) && !folder_->selectedFolder().isEmpty())
                    selectFolder(QString());
            }
            if (view_->mode() == ViewMode::map)
                setMode(ViewMode::loupe);
            setSelectedKeys({});
            select(id);
            return;
        }
    }
    // Not among the photos (added since the scan, or another folder): the
    // open folder again when its scan reaches the photo's folder, else the
    // photo's own folder; either shows the photo once the scan finds it.
    folder_->setRequestedPhotoKey(key);
    open(depth >= 0 && depth <= PhotoScanner::maxDepth ? *openFolder : folder, false);
}
