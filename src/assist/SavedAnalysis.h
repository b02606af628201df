#pragma once
// The stored form of a folder's analyses: one file in the user's cache
// folder, our own little-endian binary layout, so that reopening a shoot
// reads its results back instead of analysing every photo again.
//
// The file comes from disk and may be truncated, corrupt or written by a
// later Kelvo: decoding is strict and all or nothing. Any byte string either
// decodes completely or gives nothing, and nothing it states (counts, lengths)
// is allocated before the bytes that back it are known to be there.

#include "assist/Analysis.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace SavedAnalysis {

// Analyses by cache key (photo key, "|", total bytes).
using Entries = QHash<QString, PhotoAnalysis>;

// The layout written; a file of any other version is ignored whole.
inline constexpr quint32 version = 2;
// The first bytes of every file.
inline constexpr char magic[] = "KELVOANL";
// A file larger than this is not read at all (a shoot of 100,000 photos with
// prints stays far below it).
inline constexpr qint64 maxFileBytes = qint64(1) << 30;

QByteArray encode(const Entries& entries);
// The entries, or none when the bytes are not exactly one file of this
// version: wrong magic or version, a count or length beyond the bytes left,
// a value that is not a finite number, a string that is not UTF-8, a key
// given twice, unknown flags, or bytes left over at the end.
std::optional<Entries> decode(QByteArrayView data);

}  // namespace SavedAnalysis
