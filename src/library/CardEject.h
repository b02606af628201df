#pragma once
// Letting a memory card go after an import: unmounted and ejected through
// the disk service (udisks2) where it runs; where it does not, the card's
// file system is synced, and only a sync that worked lets Kelvo say that
// the card may be pulled out.

#include <QString>

namespace CardEject {

enum class Outcome {
    notACard,      // the source lies on no removable card: left alone
    ejected,       // unmounted (and the drive ejected where it can be)
    safeToRemove,  // no disk service: synced, still mounted, safe to pull
    failed,        // neither: the card is still in use
};

struct Result {
    Outcome outcome = Outcome::notACard;
    QString message;  // for the user; empty for notACard
};

// Blocks (the unmount writes back what is cached); call it off the main thread.
Result eject(const QString& source);

}  // namespace CardEject
