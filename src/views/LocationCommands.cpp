/*
 * Answers the location commands by forwarding them to the library, mostly to its places part. It
 * keeps no state besides the library reference, so each call sees the current selection.
 */
#include "views/LocationCommands.h"

#include "library/Library.h"
#include "library/Locations.h"

#include <QObject>

namespace {

class LibraryLocationCommands : public QObject, public LocationCommands {
public:
    LibraryLocationCommands(Library& library, QObject* owner) : QObject(owner), lib_(library) {}

    QList<Photo> targetPhotos() const override { return lib_.places().targetPhotos(); }
    void undoPlacedNote() override { lib_.places().undoPlacedNote(); }
    void undoGPXNote() override { lib_.places().undoGPXNote(); }
    void dismissGPXNote() override { lib_.places().dismissGPXNote(); }
    void setPlacing(bool on) override { lib_.places().setPlacing(on); }
    void clearSelection() override { lib_.setSelectedKeys({}); }
    void removeTargetLocations() override {
        lib_.places().setLocation(std::nullopt, lib_.places().targetPhotos(), false);
    }

private:
    Library& lib_;
};

}  // namespace

// Every call makes a new object, which the owner deletes as its QObject parent; the reference must
// not be used after that.
LocationCommands& LocationCommands::of(Library& library, QObject* owner) {
    return *new LibraryLocationCommands(library, owner);
}
