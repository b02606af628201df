#pragma once
// Why the walk and the readers left something out, for a user or developer
// asking "where is my photo?". Silent unless asked for, e.g.
//   QT_LOGGING_RULES="kelvo.scan.debug=true;kelvo.sidecar.debug=true" kelvo
// Only qCDebug is used in these categories, and their default level is
// warning, so the app prints nothing by default.

#include <QLoggingCategory>

// Folders and files the folder walk skips: hidden, bundles, too deep, export
// folders, names that are not UTF-8, folders that cannot be listed.
Q_DECLARE_LOGGING_CATEGORY(lcScan)
// Sidecars and the mark store when they cannot be read: unreadable, too
// large, not a regular file.
Q_DECLARE_LOGGING_CATEGORY(lcSidecar)
