#pragma once
// The order people expect names in, as a file manager shows them: the user's
// locale collates ("Ägypten" with the A's, not after Z), letter case is
// ignored, and runs of digits compare by value (IMG_9 before IMG_10, Day 2
// before day 3 before Day 10). A C or POSIX locale, which knows no language,
// collates as English does, so digits still compare by value there.
// Safe on any thread: each thread keeps its own collator.

#include <QCollatorSortKey>
#include <QLocale>
#include <QStringView>

// Negative, zero or positive like strcmp.
int naturalCompare(QStringView a, QStringView b);

inline bool naturalLess(QStringView a, QStringView b) {
    return naturalCompare(a, b) < 0;
}

// A key whose compare() is the natural order of the texts, for sorting many
// long texts (full paths) without collating them over and over.
QCollatorSortKey naturalSortKey(QStringView text);

// The locale names are collated in: the default locale, or English when
// that is C or POSIX.
QLocale collationLocale();
