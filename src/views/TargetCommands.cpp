/*
 * Answers the target panel's questions and commands by passing each on to the library, its details
 * part or its assistant.
 */
#include "views/TargetCommands.h"

#include "library/Assistant.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"

#include <QObject>

namespace {

class LibraryTargetCommands : public QObject, public TargetCommands {
public:
    LibraryTargetCommands(Library& library, QObject* owner) : QObject(owner), lib_(library) {}

    int pickCount() const override { return lib_.pickCount(); }
    void setTarget(std::optional<int> target) override { lib_.photoDetails().setTarget(target); }
    int fillToTarget() override { return lib_.assistant().fillToTarget(); }

private:
    Library& lib_;
};

}  // namespace

TargetCommands& TargetCommands::of(Library& library, QObject* owner) {
    // The QObject parent deletes the object, so the caller must not, and the library has to
    // outlive the owner.
    return *new LibraryTargetCommands(library, owner);
}
