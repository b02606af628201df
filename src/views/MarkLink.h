#pragma once
// The mark strip's model and commands answered from a Library.

#include "views/MarkModel.h"

class ActionBar;
class Library;
class QWidget;

class MarkLink : public MarkModel, public MarkCommands {
    Q_OBJECT
public:
    explicit MarkLink(Library& library);
    // An action bar on the library, owning its link.
    static ActionBar* makeActionBar(Library& library, QWidget* parent = nullptr);

    Mark currentMark() const override;
    void togglePick() override;
    void toggleReject() override;
    void setStars(int stars) override;
    void setColor(LabelColor color) override;

private:
    void listen();

    Library& lib_;
};
