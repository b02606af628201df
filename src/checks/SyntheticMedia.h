#pragma once
// Sample media the clip checks make for themselves: a short H.264 movie of
// moving colour stripes and a small flat-colour JPEG.

#include <QImage>
#include <QString>

namespace Benchmark {

// An MP4 with one H.264 track of `seconds` × 30 frames (at least one) at 30
// frames a second, no sound and no metadata. `rotated` gives the track a
// quarter-turn transform, so a 640 × 360 movie is shown as 360 × 640. Each
// frame is vertical stripes 40 px wide, blue, green and red in turn, moving
// 4 px to the left per frame. True when the whole movie was written; a
// failure leaves what was written.
bool writeClip(const QString& path, double seconds, int width, int height, bool rotated);

// Frame i of such a movie as it is fed to the encoder (32-bit BGRA in memory).
QImage clipFrame(int width, int height, int i);

// A 300 × 200 JPEG of one colour (red 0.2, green 0.5, blue 0.8) with the
// encoder's default quality and no metadata; nothing is written on failure.
void writeJPEG(const QString& path);

}  // namespace Benchmark
