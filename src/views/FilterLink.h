#pragma once
// The search field's and the no-matches view's parts, notice and commands
// answered from a Library. The notice goes out when the Library's do.

#include "views/FilterModel.h"

class Library;
class NoMatchesView;
class SearchField;
class QWidget;

class FilterLink : public FilterNotice, public FilterCommands {
    Q_OBJECT
public:
    explicit FilterLink(Library& library);
    // A view on the library, owning its link.
    static SearchField* makeSearchField(Library& library, QWidget* parent = nullptr);
    static NoMatchesView* makeNoMatchesView(Library& library, QWidget* parent = nullptr);

    FilterParts parts() const;

    void setSearchText(const QString& text) override;
    void clearSearchAndFilters() override;
    void selectFolder(const QString& path) override;

private:
    // Starts passing the Library's notices on.
    void listen();

    Library& lib_;
};
