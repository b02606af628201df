#include "library/CardState.h"

#include "platform/Paths.h"

CardState::CardState() = default;
CardState::~CardState() = default;

void CardState::addRecent(const QString& folder) {
    QStringList list;
    list.append(folder);
    for (const QString& known : std::as_const(recentFolders_))
        if (!Paths::same(known, folder))
            list.append(known);
    while (list.size() > recentLimit)
        list.removeLast();
    recentFolders_ = std::move(list);
}

CardState::MountChange CardState::updateMounts(QSet<QString> now) {
    const QSet<QString> before = std::exchange(mounts_, std::move(now));
    return MountChange{mounts_ - before, before - mounts_};
}
