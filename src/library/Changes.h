#pragma once
// What changed in a library, by published field, for the notices that the
// library gathers over one turn of the event loop and sends as one set. A
// listener tests the flags of what it shows and leaves the rest alone.

#include <QFlags>
#include <QtGlobal>

// View state that is not persisted.
enum class ViewChange : quint32 {
    mode = 1u << 0,
    photoMode = 1u << 1,
    zoomed = 1u << 2,
    zoomPercent = 1u << 3,
    zoomCommand = 1u << 4,
    showInspector = 1u << 5,
    showClipping = 1u << 6,
    showPeaking = 1u << 7,
    showRaw = 1u << 8,
    autoAdvance = 1u << 9,
    gridColumns = 1u << 10,
    placing = 1u << 11,
    compareKeys = 1u << 12,
    settingsNote = 1u << 13,
    sheet = 1u << 14,
    slideshow = 1u << 15,
    videoPlayer = 1u << 16,
    previewRequest = 1u << 17,
    compareZoom = 1u << 18,
    exportRun = 1u << 19,  // exportRunning, exportProgress, lastExport
};
Q_DECLARE_FLAGS(ViewChanges, ViewChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(ViewChanges)

// Persisted settings, and the recent folders.
enum class SettingChange : quint32 {
    sortOrder = 1u << 0,
    burstGap = 1u << 1,
    burstSplit = 1u << 2,
    slideshowInterval = 1u << 4,
    slideshowLoops = 1u << 5,
    folderStorageDefault = 1u << 6,
    cardStorageDefault = 1u << 7,
    assistSettings = 1u << 8,
    recentFolders = 1u << 9,
    showFolders = 1u << 10,
    compactFolders = 1u << 11,
    lockZoom = 1u << 12,
    offerInsertedCards = 1u << 13,
    embedLocation = 1u << 14,
    autoMatchGPX = 1u << 15,
    showFilterBar = 1u << 16,
    resumeLastPhoto = 1u << 17,
    fullScreenFilmstrip = 1u << 18,
    autoHideOverlays = 1u << 19,
    finderTags = 1u << 20,
    analyzeAutomatically = 1u << 21,
    groupBursts = 1u << 22,
    collapseBursts = 1u << 23,
    showFaces = 1u << 24,
    autoCullOptions = 1u << 25,
};
Q_DECLARE_FLAGS(SettingChanges, SettingChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(SettingChanges)

// Per-photo details.
enum class DetailChange : quint32 {
    meta = 1u << 0,
    readingMeta = 1u << 1,
    iptc = 1u << 2,
    analysis = 1u << 3,
    analyzing = 1u << 4,
    bursts = 1u << 5,
    assistNotes = 1u << 6,
    cameraOffsets = 1u << 7,
    target = 1u << 8,
};
Q_DECLARE_FLAGS(DetailChanges, DetailChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(DetailChanges)

// Locations of photos and the work that finds them.
enum class LocationChange : quint32 {
    sidecarLocations = 1u << 0,
    fileLocations = 1u << 1,
    locating = 1u << 2,
    gpxNote = 1u << 3,
    gpxPath = 1u << 4,
    placedNote = 1u << 5,
    pendingFileWrites = 1u << 6,
    folderGPX = 1u << 7,
};
Q_DECLARE_FLAGS(LocationChanges, LocationChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocationChanges)
