#pragma once
// What the search field and the no-matches view are given by the view that
// builds them: the browsing and folder parts they read, a notice naming what
// changed, and the commands that change the search, the filters and the
// folder shown. FilterLink answers them from a Library.

#include <QFlags>
#include <QObject>
#include <QString>

class BrowseState;
class FolderState;

enum class FilterChange : quint32 {
    filters = 1u << 0,  // the search text, the mark, media, Assist and camera filters
    folder = 1u << 1,   // the folder, its tree and the folder selected in it
    visible = 1u << 2,  // the visible list
};
Q_DECLARE_FLAGS(FilterChanges, FilterChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(FilterChanges)

class FilterNotice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed(FilterChanges changes);
};

class FilterCommands {
public:
    virtual ~FilterCommands() = default;
    virtual void setSearchText(const QString& text) = 0;
    // Search emptied, filters cleared, the camera filter emptied; the folder stays.
    virtual void clearSearchAndFilters() = 0;
    // Shows the photos of the folder (the empty path: every folder).
    virtual void selectFolder(const QString& path) = 0;
};

struct FilterParts {
    const BrowseState& browse;
    const FolderState& folder;
    const FilterNotice& notice;
};
