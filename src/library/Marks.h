#pragma once
// Marking the open folder's photos: the current photo by hand (pick, reject,
// stars, label), many photos as one undo step, a client's list of names, and
// taking changes back with undo and redo. The marks and the history are the
// MarkBook's; every change is stored through Saving. Main thread only.

#include "library/Changes.h"
#include "library/LibraryTypes.h"
#include "model/GeoPoint.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class BrowseState;
class FolderState;
class LocationState;
class MarkBook;
class Saving;
class SessionState;
class ViewState;

class Marks : public QObject {
    Q_OBJECT
public:
    // What a change of marks sets off in the list and on screen, which the
    // browsing and display operations own.
    struct Hooks {
        // Rebuilds the visible list (the marks filter may hide the photo now).
        std::function<void()> refilter;
        // The same, moving on when the current photo was hidden.
        std::function<void()> filterChanged;
        // Moves the current photo through the visible list.
        std::function<void(int places)> step;
        // The look-ahead count after a mark that did not move on.
        std::function<void()> updateReadyAhead;
        // Makes the photo the current one and shows it.
        std::function<void(qint64 id)> show;
        // Stores one photo's location (undo of a placing): none when nothing
        // changed, else the earlier location.
        std::function<std::optional<std::optional<GeoPoint>>(const Photo&, const std::optional<GeoPoint>&)>
            storeLocation;
    };

    Marks(MarkBook& book, const FolderState& folder, const BrowseState& browse, const ViewState& view,
          SessionState& session, LocationState& locations, CoalescedNotice<LocationChanges>& locationNotice,
          Saving& saving, Hooks hooks);
    ~Marks() override;

    const MarkBook& book() const { return book_; }

    // The photo's mark; the empty mark outside the list or without an entry.
    Mark mark(qint64 id) const;

    // ------------------------------------------------------------ the current photo
    void togglePick();
    void toggleReject();
    void clearFlag();
    void setStars(int stars);
    void setColor(LabelColor color);
    // Changes the current photo's mark as one undo step, counted as marked
    // by hand; moves on after a flag when asked and auto-advance is on.
    void update(bool advance, const std::function<void(Mark&)>& change);

    // ------------------------------------------------------------ many photos
    // The whole table at once, as a folder is read or its photos renumbered.
    void setAll(QHash<qint64, Mark> marks);
    // Changes the marks of many photos as one undo step; how many changed.
    int applyMarks(const QList<qint64>& ids, const std::function<void(Mark&)>& change);
    // Sets these flags where they differ, as one undo step; how many changed.
    int setFlags(const std::map<qint64, Flag>& flags);
    // Marks the photos a client named as picks or with a label, as one undo step.
    ClientSelectionResult applyClientSelection(const QStringList& names, ClientSelectionKind kind);

    // ------------------------------------------------------------ history
    void undo();
    void redo();
    // Records a step (the oldest beyond MarkBook::undoLimit are dropped) and empties redo.
    void pushUndo(UndoStep step);
    // The newest undo step's serial (MarkBook::newestUndoSerial), none
    // without one: equal serials mean the same newest step.
    std::optional<quint64> topUndoSerial() const;

signals:
    // Marks of these photo ids changed; an empty list means the whole table.
    void changed(const QList<qint64>& ids);

private:
    int applyEach(const QList<qint64>& ids, const std::function<void(qint64, Mark&)>& change);
    std::optional<UndoStep> revert(const UndoStep& step);

    MarkBook& book_;
    const FolderState& folder_;
    const BrowseState& browse_;
    const ViewState& view_;
    SessionState& session_;
    LocationState& locations_;
    CoalescedNotice<LocationChanges>& locationNotice_;
    Saving& saving_;
    Hooks hooks_;
};
