#pragma once
// Memory cards: offering a newly inserted one, and taking the offer. Main
// thread only. The state is CardState's; this part watches the mounts,
// publishes through its changed() signal (the Library passes it on as
// memoryCardsChanged) and reaches the folder opening and the sheets through
// the hooks the Library sets.

#include "library/LibraryTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class CardState;
class FolderState;

class MemoryCards : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Opens the folder (the card) in place of the open one.
        std::function<void(const QString& folder)> open;
        // Shows a sheet, or none.
        std::function<void(std::optional<AppSheet> sheet)> setSheet;
    };

    MemoryCards(CardState& cards, const FolderState& folder, Hooks hooks);
    ~MemoryCards() override;

    // Starts watching the mount table; the volumes already there are no news.
    void watch();

    void setInsertedCard(std::optional<QString> card);
    // The memory-card prompt's "Cull Card": the offered card opens as a
    // folder, in place of any sheet. "Import…": the import sheet opens with
    // it. Both end the offer; neither does anything without one.
    void cullInsertedCard();
    void importInsertedCard();

signals:
    void changed();  // insertedCard, cardsChanged

private:
    friend class MemoryCardsAccess;

    void checkMounts();
    void cardMounted(const QString& volume);
    void cardUnmounted(const QString& volume);

    CardState& cards_;
    const FolderState& folder_;
    Hooks hooks_;
};
