#include "platform/NaturalCompare.h"

#include <QCollator>

#include <optional>

namespace {

// QCollator initialises itself lazily and is not safe to share between
// threads; scans sort on several workers at once.
const QCollator& threadCollator() {
    struct Cached {
        QLocale defaultLocale;  // the one it was made for; asking it for its
                                // collation locale costs more than a comparison
        QCollator collator;
    };
    thread_local std::optional<Cached> cached;
    QLocale defaultLocale;
    if (!cached || cached->defaultLocale != defaultLocale) {
        QCollator collator(collationLocale());
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        cached.emplace(Cached{std::move(defaultLocale), std::move(collator)});
    }
    return cached->collator;
}

}  // namespace

QLocale collationLocale() {
    const QLocale locale = QLocale().collation();
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

int naturalCompare(QStringView a, QStringView b) {
    return threadCollator().compare(a, b);
}

QCollatorSortKey naturalSortKey(QStringView text) {
    return threadCollator().sortKey(text.toString());
}
