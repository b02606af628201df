/*
 * Passes each command on to the library, or to its assistant for the analysis and the suggestions,
 * and keeps no state of its own.
 */
#include "views/AssistCommands.h"

#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/Library.h"

#include <QObject>

namespace {

class LibraryAssistCommands : public QObject, public AssistCommands {
public:
    LibraryAssistCommands(Library& library, QObject* owner) : QObject(owner), lib_(library) {}

    void analyzeAll() override { lib_.assistant().analyzeAll(); }
    void setAssistSettings(const AssistSettings& settings) override { lib_.assistant().setAssistSettings(settings); }
    QList<qint64> suggestedRejects() const override { return lib_.assistant().suggestedRejects(); }
    int applySuggestions() override { return lib_.assistant().applySuggestions(); }
    void setFilter(FilterMode mode) override { lib_.setFilter(mode); }
    void setMode(ViewMode mode) override { lib_.setMode(mode); }

private:
    Library& lib_;
};

}  // namespace

// The object is made on the heap and deleted with its owner, so the owner must not be null. The
// library is held by reference and has to outlive it.
AssistCommands& AssistCommands::of(Library& library, QObject* owner) {
    return *new LibraryAssistCommands(library, owner);
}
