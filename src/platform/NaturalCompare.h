#pragma once
// The order people expect names in, as a file manager shows them: letter case
// ignored, runs of digits compared by value (IMG_9 before IMG_10, Day 2 before
// day 3 before Day 10). Deterministic and independent of the process locale,
// so sorting is the same on every machine and thread.

#include <QByteArray>
#include <QStringView>

// Negative, zero or positive like strcmp.
int naturalCompare(QStringView a, QStringView b);

inline bool naturalLess(QStringView a, QStringView b) { return naturalCompare(a, b) < 0; }

// A byte string whose plain byte order is the natural order of the texts, for
// sorting many long texts (full paths) without comparing them over and over.
QByteArray naturalSortKey(QStringView text);
