// Memory cards: offering a newly inserted one, and taking the offer. Mounts
// are read from the kernel's mount table, looked at again whenever the table
// changes (the kernel flags its file) and whenever udisks, where it runs,
// reports a mount; so cards mounted by the desktop, by udisks without one, or
// by hand are all seen, with or without a desktop session.

#include "library/MemoryCards.h"

#include "library/CardState.h"
#include "library/FolderState.h"
#include "library/Udisks.h"

#include "platform/Paths.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// Only where the mount table cannot be watched (it always can on Linux).
constexpr int mountPollMs = 2000;

}  // namespace

MemoryCards::MemoryCards(CardState& cards, const FolderState& folder, Hooks hooks)
    : cards_(cards), folder_(folder), hooks_(std::move(hooks)) {}

MemoryCards::~MemoryCards() = default;

void MemoryCards::watch() {
    cards_.updateMounts(CardState::mountPoints());  // volumes already there are no news
    Udisks::watchMounts(this, [this] { checkMounts(); });
    auto* table = new QFile(QStringLiteral("/proc/self/mountinfo"), this);
    if (table->open(QIODevice::ReadOnly)) {
        // The kernel flags the mount table as exceptional on every change.
        auto* notifier = new QSocketNotifier(table->handle(), QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this, &MemoryCards::checkMounts);
        return;
    }
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &MemoryCards::checkMounts);
    poll->start(mountPollMs);
}

void MemoryCards::checkMounts() {
    const CardState::MountChange change = cards_.updateMounts(CardState::mountPoints());
    for (const QString& volume : change.mounted)
        cardMounted(volume);
    for (const QString& volume : change.unmounted)
        cardUnmounted(volume);
}

void MemoryCards::cardMounted(const QString& volume) {
    cards_.noteCardsChanged();
    emit changed();
    if (!cards_.offerInsertedCards() || !CardState::isMemoryCard(volume))
        return;
    // The open folder lies on this card: nothing to offer. By whole path
    // components, so an open folder on CARD1 does not hide a new CARD.
    if (folder_.folderURL() && Paths::isSameOrInside(*folder_.folderURL(), volume))
        return;
    setInsertedCard(Paths::standardized(volume));
}

void MemoryCards::cardUnmounted(const QString& volume) {
    cards_.noteCardsChanged();
    emit changed();
    if (cards_.insertedCard() && Paths::same(*cards_.insertedCard(), volume))
        setInsertedCard(std::nullopt);
}

void MemoryCards::cullInsertedCard() {
    const std::optional<QString> card = cards_.insertedCard();
    if (!card)
        return;
    setInsertedCard(std::nullopt);
    hooks_.setSheet(std::nullopt);
    hooks_.open(*card);
}

void MemoryCards::importInsertedCard() {
    const std::optional<QString> card = cards_.insertedCard();
    if (!card)
        return;
    setInsertedCard(std::nullopt);
    hooks_.setSheet(AppSheet{.kind = AppSheet::Kind::ingest, .source = *card});
}

void MemoryCards::setInsertedCard(std::optional<QString> card) {
    cards_.setInsertedCard(std::move(card));
    emit changed();
}
