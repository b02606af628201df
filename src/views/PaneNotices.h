#pragma once
// The library's notices as a pane follows them. The view that builds a pane
// hands it one of these, forwarded from the library, with the parts the pane
// reads and the commands it may give: the pane itself never holds the whole
// library.

#include "library/Changes.h"

#include <QObject>

class Library;

class PaneNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Notices that follow the library's, owned by `owner`.
    static PaneNotices* of(Library& library, QObject* owner);

signals:
    void folderChanged();
    void photosChanged();
    void visibleChanged();
    void currentChanged();
    void marksChanged();
    void selectionChanged();
    void filtersChanged();
    void storageChanged();
    void settingChanged(SettingChanges changes);
    void viewChanged(ViewChanges changes);
    void detailsChanged(DetailChanges changes);
    void locationsChanged(LocationChanges changes);
};
