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
    const bool inside = openFolder && Paths::isSameOrInside(folder, *openFolder);
    if (inside) {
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
    // open folder again when its scan takes in the photo's folder, else the
    // photo's own folder (an export's, one too deep, another shoot); either
    // shows the photo once the scan finds it.
    folder_->setRequestedPhotoKey(key);
    open(inside && PhotoScanner::walkReaches(*openFolder, folder) ? *openFolder : folder, false);
}
