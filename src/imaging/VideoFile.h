#pragma once
// Everything the application asks about a video clip: which files are clips
// and side files, the clip's details, a frame as a still, and the texts shown
// for it. Clips are read with FFmpeg's libraries; details are cached for the
// whole process, frames are not (the image pipeline caches what it gets).
//
// details, frame and meta block their thread while the file is read; they run
// on background threads only. loadDetails is the non-blocking form.

#include "model/ClipNames.h"
#include "model/GeoPoint.h"
#include "model/Meta.h"

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

struct PhotoInfo;

struct VideoDetails {
    std::optional<double> duration;  // seconds, only when above 0
    int width = 0;                   // as shown, after the track's transform
    int height = 0;
    std::optional<double> fps;     // nominal frame rate, only when above 0
    std::optional<QString> codec;  // display name (VideoFile::codecName)
    bool hasAudio = false;
    std::optional<QDateTime> created;
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<GeoPoint> location;

    // "25 fps", "29.97 fps"; absent without a rate above 0.
    std::optional<QString> fpsText() const;

    bool operator==(const VideoDetails&) const = default;
};

namespace VideoFile {

// The clip's details; cached by path. Blocks while the file is read.
VideoDetails details(const QString& path);
// The same without blocking: the read runs on a small pool of its own. A
// cached clip gives a finished future.
QFuture<VideoDetails> loadDetails(const QString& path);
// The cached details, without reading the file.
std::optional<VideoDetails> cachedDetails(const QString& path);

// A frame near `at` seconds (up to a second either side), upright as the clip
// is shown, scaled to fit a maxPixel square (never enlarged). Falls back to
// the start of the clip once; nothing when no frame can be decoded. Blocks.
std::optional<QImage> frame(const QString& path, std::optional<int> maxPixel, double at);

// Camera text: the model alone when it begins with the make's first word.
std::optional<QString> camera(const VideoDetails& details);
// Display name of a four-character codec code (first character in the most
// significant byte): "H.264", "HEVC", "ProRes 422", … or the code itself.
QString codecName(uint32_t code);
// A place from ISO 6709 text such as "+46.0511+014.5051+298.000/".
std::optional<GeoPoint> location(const QString& iso6709);
// Length text: "0:42", "1:02:07".
QString timeText(double seconds);

// The info-line record of a clip: its camera text, the recording time as
// "yyyy-MM-dd HH:mm:ss" in the local zone, the shown size as "360 × 640" with
// its long edge (only when both sides are known), its place and the details.
PhotoInfo info(const VideoDetails& details);

// The camera metadata of a clip (recording time and camera text, nothing
// else) with its recording place. Blocks (reads the details).
PhotoMeta::WithLocation meta(const QString& path);

// The details cache: emptied when a store finds it holding more than 5000
// entries. Exposed for the clip tests.
void remember(const QString& path, const VideoDetails& details);
qsizetype cacheCount();
void clearCache();

// How long one read of a clip may take before FFmpeg is told to give up, so
// a damaged or stalled file never holds a decoding worker for ever. A read cut
// off this way gives empty details that are not cached.
std::chrono::milliseconds readDeadline();
void setReadDeadline(std::chrono::milliseconds deadline);

}  // namespace VideoFile
