#pragma once
// A clip opened with FFmpeg's demuxer for one read: owns the demuxer context and
// carries the read's deadline. Used by the clip reader only.

#include <QString>
#include <QTransform>

#include <chrono>
#include <memory>
#include <optional>

// FFmpeg's own types stay opaque here: only the clip reader's sources
// include its headers.
struct AVFormatContext;
struct AVStream;

class VideoInput {
public:
    // Opens the file and reads its stream information. Only regular files are
    // opened (a FIFO named like a clip would block the open itself), only with
    // the QuickTime/MPEG-4 demuxer and only through the file protocol, so a
    // crafted clip cannot make FFmpeg fetch other files or network addresses.
    // `timedOut` tells a failure by the deadline from an unreadable file.
    // Without `probe` only the container's headers are read (sizes, codec
    // tags, rates and lengths all live there); probing also decodes the
    // first packets to learn what a decoder needs.
    enum class Probe { headers, streams };
    static std::unique_ptr<VideoInput> open(const QString& path, Probe probe, bool* timedOut = nullptr);
    ~VideoInput();

    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;

    AVFormatContext* context() const { return ctx_; }
    // Decodes the first packets when the headers left a stream's size or
    // rate open (MPEG-4 Part 2 keeps them in its bitstream); false on failure.
    bool probeStreams();
    // Whether FFmpeg was stopped by the deadline at some point of this read.
    bool timedOut() const { return timedOut_; }
    bool pastDeadline() const;
    // The first video stream that is not a cover picture, or null.
    AVStream* videoStream() const;
    bool hasAudio() const;

private:
    VideoInput() = default;
    static int interrupt(void* self);

    AVFormatContext* ctx_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    mutable bool timedOut_ = false;
};

// The 2 × 2 part of the stream's display matrix (y pointing down, as in Qt),
// or nothing without a usable one.
std::optional<QTransform> displayTransform(const AVStream* stream);

// Size of a w × h picture after the stream's display matrix, rounded; the
// stored size when the stream has no matrix or the matrix is unusable.
struct ShownSize {
    int width = 0;
    int height = 0;
};
ShownSize shownSize(const AVStream* stream, int width, int height);
