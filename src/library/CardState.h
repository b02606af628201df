#pragma once
// Recent folders and the memory cards seen by the card watcher.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class CardState {
public:
    // Folders kept in the recent list.
    static constexpr int recentLimit = 6;

    CardState();
    ~CardState();

    // Newest first.
    const QStringList& recentFolders() const { return recentFolders_; }
    void setRecentFolders(QStringList folders) { recentFolders_ = std::move(folders); }
    // Puts the folder first; another spelling of it goes, and the oldest
    // beyond recentLimit.
    void addRecent(const QString& folder);

    // A card inserted while the app runs, offered for import until taken or removed.
    const std::optional<QString>& insertedCard() const { return insertedCard_; }
    void setInsertedCard(std::optional<QString> card) { insertedCard_ = std::move(card); }
    // Rises with every volume mounted or unmounted.
    int cardsChanged() const { return cardsChanged_; }
    void noteCardsChanged() { ++cardsChanged_; }
    bool offerInsertedCards() const { return offerInsertedCards_; }
    void setOfferInsertedCards(bool on) { offerInsertedCards_ = on; }

    // Whether a removable or ejectable volume holds the folder and an item
    // named "DCIM" lies directly inside it. Any thread.
    static bool isMemoryCard(const QString& folder);
    // Mount points of the mounted memory cards.
    static QStringList mountedMemoryCards();
    // Mount points of the volumes a user would look at (no /proc, /sys ...).
    static QSet<QString> mountPoints();

    // The mount points seen last, and what a new look at them changed.
    struct MountChange {
        QSet<QString> mounted;
        QSet<QString> unmounted;
    };
    const QSet<QString>& mounts() const { return mounts_; }
    MountChange updateMounts(QSet<QString> now);

private:
    QStringList recentFolders_;
    std::optional<QString> insertedCard_;
    int cardsChanged_ = 0;
    bool offerInsertedCards_ = true;
    QSet<QString> mounts_;
};
