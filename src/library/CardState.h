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
    // The offer's check box in the General settings, and its help text.
    static QString offerSettingTitle() { return QStringLiteral("Ask when a memory card is inserted"); }
    static QString offerSettingHelp() {
        return QStringLiteral(
            "While Kelvo is open, a new card brings up Cull Card or Import. Folders and photos "
            "also open in Kelvo through the file manager's Open With and by dropping them on "
            "Kelvo's window.");
    }

    // Whether the volume holding the path is a memory card: a removable or
    // ejectable volume (see removableByKernel in the source for the rule)
    // with an item named "DCIM" directly in its root. Any thread.
    static bool isMemoryCard(const QString& path);
    // The mount point of the volume holding the path; empty when unreadable.
    static QString volumeRoot(const QString& path);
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
