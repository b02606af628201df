#pragma once
// The floating bar at the bottom of the map: what a click or a drop on the
// map will do to the photos in hand, the Undo of a placement that just
// happened, and the small actions that go with placing (leaving placing
// mode, clearing the selection, removing a stored location). It keeps
// nothing: every text is read from the parts it is given whenever they change.

#include "library/LibraryTypes.h"
#include "model/MarkStore.h"
#include "views/MapPins.h"

#include <QWidget>

class BrowseState;
class LocationCommands;
class LocationState;
class PaneNotices;
class QLabel;
class StorageState;
class StyledButton;
class SymbolLabel;

class PlacementBar : public QWidget {
    Q_OBJECT
public:
    PlacementBar(const LocationState& locations, const BrowseState& browse, const StorageState& storage,
                 LocationCommands& commands, PaneNotices& notices, QWidget* parent = nullptr);

    // Where the placed photos' locations went ("saved to the XMP sidecars" …).
    static QString savedWhere(const PlacedNote& note, bool storeOpen, MarkStorage storage);
    // The normal row's instruction for `count` target photos, `missing` of them without a location.
    static QString hint(int count, int missing);

    // Re-reads everything from the parts.
    void refresh();

    // The rows and their texts, for tests.
    QWidget* noteRow() const { return noteRow_; }
    QWidget* placingRow() const { return placingRow_; }
    QWidget* normalRow() const { return normalRow_; }
    // The texts shown now, top to bottom (hidden widgets left out).
    QStringList shownTexts() const;

private:
    void layOut();

    const LocationState& locations_;
    const BrowseState& browse_;
    const StorageState& storage_;
    LocationCommands& commands_;
    BarFrame* noteRow_;
    QLabel* noteTitle_;
    QLabel* noteWhere_;
    StyledButton* undo_;
    BarFrame* placingRow_;
    QLabel* everyPlaced_;
    StyledButton* showAll_;
    QWidget* placingText_;
    QLabel* placingLine1_;
    QLabel* placingLine2_;
    StyledButton* placingClear_;
    BarFrame* normalRow_;
    QLabel* normalTitle_;
    QLabel* normalHint_;
    StyledButton* removeAdded_;
    StyledButton* normalClear_;
};
