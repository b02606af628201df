// Memory cards: offering a newly inserted one. Mounts are seen through
// /proc/self/mounts, which signals every change.

#include "library/Library.h"

#include "library/CardState.h"
#include "library/FolderState.h"

#include "platform/Paths.h"

#include <QFile>
#include <QSocketNotifier>

void Library::watchMemoryCards() {
    cards_->updateMounts(CardState::mountPoints());  // volumes already there are no news
    auto* table = new QFile(QStringLiteral("/proc/self/mounts"), this);
    if (!table->open(QIODevice::ReadOnly))
        return;
    // The kernel flags the mount table as exceptional on every change.
    auto* notifier = new QSocketNotifier(table->handle(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &Library::checkMounts);
}

void Library::checkMounts() {
    const CardState::MountChange change = cards_->updateMounts(CardState::mountPoints());
    for (const QString& volume : change.mounted)
        cardMounted(volume);
    for (const QString& volume : change.unmounted)
        cardUnmounted(volume);
}

void Library::cardMounted(const QString& volume) {
    cards_->noteCardsChanged();
    emit memoryCardsChanged();
    if (!cards_->offerInsertedCards() || !CardState::isMemoryCard(volume))
        return;
    // The open folder lies on this card: nothing to offer.
    if (folder_->folderURL() && Paths::isSameOrInside(*folder_->folderURL(), volume))
        return;
    setInsertedCard(volume);
}

void Library::cardUnmounted(const QString& volume) {
    cards_->noteCardsChanged();
    emit memoryCardsChanged();
    if (cards_->insertedCard() && Paths::same(*cards_->insertedCard(), volume))
        setInsertedCard(std::nullopt);
}
