#pragma once
// Proof that an operation left a folder alone: a fingerprint describes every
// file below it (size, modification time, content digest, extended
// attributes), so any added, removed, rewritten, re-dated or re-tagged file
// makes two fingerprints differ. Used by the store check and by the marks and
// GPX sections of --v15test.

#include <QMap>
#include <QString>

namespace StoreTest {

// One entry per file below the folder, hidden ones included; folders have
// none. Key: the link-resolved path relative to the folder ("Kelvo.json",
// "day2/B.xmp"), kept whole when it lies outside. Value: size (-1 when
// unknown), modification seconds since 1970 (shortest exact form, always
// with a decimal point; 0.0 when unknown), SHA-256 in lower-case hex ("?"
// when unreadable) and "[" + xattrs() + "]", separated by single spaces.
// A folder that cannot be listed gives an empty map.
QMap<QString, QString> fingerprint(const QString& folder);

// The file's extended-attribute names, sorted, each with "=" and its value's
// length (-1 when it cannot be asked), joined by ","; empty when it has none.
// A link at the path is described itself, not followed.
QString xattrs(const QString& file);

// A 640 x 427 sample photo: one colour with a white rectangle, default JPEG
// quality, no camera details. The colour's red comes from the file's name,
// so samples with different names differ and every run writes the same bytes.
void writeJPEG(const QString& file);

// Seconds in the fingerprint's form: shortest text that reads back exactly,
// always with a decimal point.
QString secondsText(double seconds);

}  // namespace StoreTest
