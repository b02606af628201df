/*
 * Turns a photo's facts and some status values into the labels, texts and colours an inspector
 * shows. The row builders return label and value pairs in a fixed order and leave an unknown value
 * as nullopt, which InspectorRows::shown later turns into the dash. The other functions each
 * format one figure from their arguments alone, so they can be called in any order.
 */
#include "views/InspectorRows.h"

#include "app/core/KeyMap.h"
#include "imaging/VideoFile.h"
#include "model/MarkStore.h"

#include "views/Theme.h"

#include <QLocale>

namespace InspectorRows {

// Shutter and aperture share the Exposure row: with both they are joined by a dot, with one it
// stands alone. With neither the value is nullopt, not an empty text.
Rows capture(const PhotoInfo& info) {
    QStringList exposure;
    if (info.shutter)
        exposure.append(*info.shutter);
    if (info.aperture)
        exposure.append(*info.aperture);
    return {{QStringLiteral("Camera"), info.camera},
            {QStringLiteral("Lens"), info.lens},
            {QStringLiteral("Exposure"),
             exposure.isEmpty() ? std::nullopt : std::optional(exposure.join(QStringLiteral(" · ")))},
            {QStringLiteral("ISO"), info.iso},
            {QStringLiteral("Focal"), info.focal},
            {QStringLiteral("Taken"), info.taken}};
}

// Without clip details the first four values stay nullopt, so Sound reads "No" only once the clip
// has been read and has no audio. Camera and Recorded come from the general facts and can show
// earlier.
Rows video(const PhotoInfo& info) {
    const std::optional<VideoDetails>& clip = info.video;
    std::optional<QString> length;
    if (clip && clip->duration)
        length = VideoFile::timeText(*clip->duration);
    std::optional<QString> sound;
    if (clip)
        sound = clip->hasAudio ? QStringLiteral("Yes") : QStringLiteral("No");
    return {{QStringLiteral("Length"), length},
            {QStringLiteral("Frame rate"), clip ? clip->fpsText() : std::nullopt},
            {QStringLiteral("Codec"), clip ? clip->codec : std::nullopt},
            {QStringLiteral("Sound"), sound},
            {QStringLiteral("Camera"), info.camera},
            {QStringLiteral("Recorded"), info.taken}};
}

// Both branches give the same labels in the same order, because InfoSection::setRows rebuilds its
// widgets when a label changes.
Rows file(const std::optional<Photo>& photo, const QString& folderLabel, const PhotoInfo& info) {
    if (!photo)
        return {{QStringLiteral("Name"), std::nullopt},
                {QStringLiteral("Folder"), std::nullopt},
                {QStringLiteral("Files"), std::nullopt},
                {QStringLiteral("Size"), std::nullopt},
                {QStringLiteral("Pixels"), info.pixels}};
    return {{QStringLiteral("Name"), photo->name},
            {QStringLiteral("Folder"), folderLabel},
            {QStringLiteral("Files"), photo->kinds},
            {QStringLiteral("Size"), byteCountText(photo->totalBytes)},
            {QStringLiteral("Pixels"), info.pixels}};
}

QString byteCountText(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // Kilobytes without a decimal, larger units with one, as file sizes are
    // usually written.
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    // The limit is 999.95 because one decimal would round such a value to 1000.0: 999,960,000
    // bytes is 999.96 MB and comes out as "1.0 GB". The bound on unit stops at PB, the last entry
    // of the table.
    while (value >= 999.95 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 KB").arg(qRound64(value));
    return QString::asprintf("%.1f %s", value, units[unit]);
}

QString percentText(double share) {
    if (share <= 0)
        return QStringLiteral("0%");
    // Without this case a tiny share such as 0.0004 would print as "0.0%" and look like no
    // clipping.
    if (share < 0.001)
        return QStringLiteral("<0.1%");
    return QString::asprintf("%.1f%%", share * 100);
}

// Compares the unrounded share, so 0.0046 prints as "0.5%" yet keeps the plain colour; exactly
// 0.005 is already red.
QColor highlightsColor(double share) {
    return share >= highlightsWarning ? highlightsRed : Theme::text;
}

QColor shadowsColor(double share) {
    return share >= shadowsWarning ? shadowsBlue : Theme::text;
}

QString clippingHelp(const QString& key) {
    if (key.isEmpty())
        return QStringLiteral("Measured from the sensor data.");
    // Keys without a mouse title are shown upper-cased, so "j" reads as "J".
    const QString title = KeyMap::mouseTitle(key).value_or(key.toUpper());
    return QStringLiteral("Measured from the sensor data. ") + title + QStringLiteral(" shows where.");
}

QString decodeText(const std::optional<double>& ms, DecodeSource source) {
    if (!ms)
        return missing;
    return QString::asprintf("%.0f ms · ", *ms) + sourceName(source);
}

QString storageName(MarkStorage storage) {
    switch (storage) {
        case MarkStorage::sidecars:
            return QStringLiteral("XMP sidecars");
        case MarkStorage::folderFile:
            return QStringLiteral("Kelvo.json");
        case MarkStorage::library:
            return QStringLiteral("Kelvo library");
    }
    // Reached only by a value outside the enumerators above. The switch has no default, which lets
    // a compiler warn when a new storage kind is not handled.
    return {};
}

QString storageHelp(MarkStorage storage) {
    switch (storage) {
        case MarkStorage::sidecars:
            return QStringLiteral(
                "Every change goes straight into an .xmp file next to the photo, which Lightroom, Capture One and "
                "Bridge read.");
        case MarkStorage::folderFile:
            return QStringLiteral(
                "One Kelvo.json in the folder holds everything, instead of an .xmp per photo. It travels with the "
                "folder. File › Write XMP Sidecars makes the .xmp files when you hand over to Lightroom.");
        case MarkStorage::library:
            return QStringLiteral(
                "Kept on this computer only; the folder or card is never written to. Import, Finish and File › Write "
                "XMP Sidecars write the .xmp files when the photos go on to Lightroom.");
    }
    return {};
}

}  // namespace InspectorRows
