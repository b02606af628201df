#pragma once
// What the Assist panel may do and ask besides reading the parts it shows:
// the analysis and the suggestions, and the filter and view it opens them
// in, answered from a library by the view that builds it.

#include "library/LibraryTypes.h"

#include <QList>

class Library;
class QObject;
struct AssistSettings;

class AssistCommands {
public:
    virtual ~AssistCommands() = default;
    virtual void analyzeAll() = 0;
    virtual void setAssistSettings(const AssistSettings& settings) = 0;
    // Photos Assist suggests rejecting that carry no flag yet.
    virtual QList<qint64> suggestedRejects() const = 0;
    virtual int applySuggestions() = 0;
    virtual void setFilter(FilterMode mode) = 0;
    virtual void setMode(ViewMode mode) = 0;

    // Commands on the library, owned by `owner`.
    static AssistCommands& of(Library& library, QObject* owner);
};
