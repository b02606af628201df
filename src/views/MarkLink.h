#pragma once
// The mark strip's model and commands answered from the marks part.

#include "views/MarkModel.h"

class ActionBar;
class BrowseState;
class Library;
class Marks;
class QWidget;

class MarkLink : public MarkModel, public MarkCommands {
    Q_OBJECT
public:
    // The current photo is the browsing state's; `changed` follows the marks'
    // notice, and whatever the builder connects to it besides.
    MarkLink(Marks& marks, const BrowseState& browse);
    // An action bar on the library's parts, owning its link, told when the
    // current photo or the photo table changes too.
    static ActionBar* makeActionBar(Library& library, QWidget* parent = nullptr);

    Mark currentMark() const override;
    void togglePick() override;
    void toggleReject() override;
    void setStars(int stars) override;
    void setColor(LabelColor color) override;

private:
    Marks& marks_;
    const BrowseState& browse_;
};
