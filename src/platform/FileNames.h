#pragma once
// The name parts of a path, by text alone: nothing is looked up on disk.

#include <QString>

// The path with its last extension removed (only after the last "." of the last component).
QString removingExtension(const QString& path);
// Lower-cased extension of the last path component, "" when it has none.
QString lowerExtension(const QString& path);
QString lastPathComponent(const QString& path);
