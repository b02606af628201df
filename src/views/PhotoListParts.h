#pragma once
// What the sheets that work on a scope of the open folder's photos (the
// Contact Sheet, the Client Gallery, the export) are built from: the parts they read, the
// settings they keep their choices in, and a notice that the list, what is
// visible of it, the selection or the marks changed. The sheets never see
// the Library; PhotoListParts::of answers all of this from one.

#include <QObject>

#include <functional>

class BrowseState;
class DetailsState;
class FolderState;
class Library;
class MarkBook;
class Settings;

class PhotoListNotice : public QObject {
    Q_OBJECT
public:
    // Passes the library's list notices on while both live.
    explicit PhotoListNotice(Library& library);

signals:
    // The photos, what is visible of them, the selection or the marks.
    void changed();
    // The folder itself (its location, tree or count).
    void folderChanged();
};

struct PhotoListParts {
    Settings& settings;
    const FolderState& folder;
    const BrowseState& browse;
    const MarkBook& marks;
    const DetailsState& details;
    // A new notice, for the sheet built on these parts to take as its child.
    PhotoListNotice* notice;
    // The folder's counts as the header gives them: picks, picked stills,
    // rejects, and photos with neither a flag nor stars.
    std::function<int()> pickCount;
    std::function<int()> pickedStillCount;
    std::function<int()> rejectCount;
    std::function<int()> unratedCount;

    static PhotoListParts of(Library& library);
};
