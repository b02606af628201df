/*
 * Makes sample media from nothing: an H.264 movie in an MP4 file with coloured stripes that move,
 * and a small JPEG of one colour. For a movie, a writer is opened, frames are drawn one at a time
 * and appended with their index as time stamp, and finishing drains the encoder and completes the
 * file. Those three steps must happen in that order, since opening writes the header and finishing
 * writes the trailer. A failing step ends the movie with false, while the JPEG function reports
 * nothing and leaves no file behind if writing fails.
 */
#include "checks/SyntheticMedia.h"

#include "imaging/FFmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Benchmark {

namespace {

constexpr int framesPerSecond = 30;

// The output file is closed first, because freeing the context does not close it. pb is still null
// when opening failed before avio_open().
struct OutputDeleter {
    void operator()(AVFormatContext* oc) const {
        if (oc->pb)
            avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};

// Rounds down but gives at least one frame: 2.5 s makes 75, while 0.01 s, a negative length or NaN
// makes 1. The cap is applied before the cast, so a huge value cannot overflow int.
int frameCount(double seconds) {
    const double n = std::floor(seconds * framesPerSecond);
    if (!std::isfinite(n) || n < 1)
        return 1;
    return n > 1e6 ? 1000000 : static_cast<int>(n);
}

}  // namespace

QImage clipFrame(int width, int height, int i) {
    // Format_ARGB32 pixels are native-endian 0xAARRGGBB words: blue, green,
    // red, alpha in memory on this platform, FFmpeg's RGB32 on any.
    QImage frame(width, height, QImage::Format_ARGB32);
    if (frame.isNull())
        return frame;
    auto* row = reinterpret_cast<QRgb*>(frame.scanLine(0));
    for (int x = 0; x < width; ++x) {
        // Stripes are 40 pixels wide and repeat every 120. Each frame moves them 4 pixels to the
        // left, so the picture repeats after 30 frames, one second. At x = 0, frame 10 gives 40 /
        // 40 = 1, the green band.
        const int band = ((x + 4 * i) / 40) % 3;
        row[x] = qRgba(band == 2 ? 220 : 80, band == 1 ? 220 : 60, band == 0 ? 220 : 40, 255);
    }
    // Rows are all alike, so only the first is computed and the rest are copies of it.
    for (int y = 1; y < height; ++y)
        std::memcpy(frame.scanLine(y), row, size_t(width) * 4);
    return frame;
}

namespace {

// Call open() once, then append() per frame, then finish(). The encoder, scaler, frame and packet
// are reused for the whole clip and freed with the object, also when open() stops half way.
class ClipWriter {
public:
    bool open(const QString& path, int width, int height, bool rotated) {
        AVFormatContext* oc = nullptr;
        if (avformat_alloc_output_context2(&oc, nullptr, "mp4", nullptr) < 0 || !oc)
            return false;
        // Ownership is taken at once, so each early return below frees the context.
        oc_.reset(oc);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            return false;
        stream_ = avformat_new_stream(oc, nullptr);
        enc_.reset(avcodec_alloc_context3(codec));
        if (!stream_ || !enc_)
            return false;
        enc_->width = width;
        enc_->height = height;
        enc_->time_base = {1, framesPerSecond};
        enc_->framerate = {framesPerSecond, 1};
        enc_->pix_fmt = AV_PIX_FMT_YUV420P;
        // The stripes are converted with BT.601 studio-range coefficients.
        enc_->colorspace = AVCOL_SPC_SMPTE170M;
        enc_->color_range = AVCOL_RANGE_MPEG;
        // MP4 keeps the codec's parameter sets in the file header instead of in the stream. The
        // flag has to be set before avcodec_open2() to have an effect.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(enc_->priv_data, "preset", "veryfast", 0);
        if (avcodec_open2(enc_.get(), codec, nullptr) < 0)
            return false;
        // Copied after the encoder is opened, because only then are its parameter sets available
        // for the header.
        if (avcodec_parameters_from_context(stream_->codecpar, enc_.get()) < 0)
            return false;
        // Only a request: avformat_write_header() may choose another time base, which is why
        // writePackets() rescales.
        stream_->time_base = enc_->time_base;
        if (rotated && !addQuarterTurn())
            return false;
        // The "file:" prefix keeps FFmpeg from taking a colon in the path, such as a drive
        // letter's, for a protocol name.
        const QByteArray url = "file:" + QFile::encodeName(path);
        if (avio_open(&oc->pb, url.constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        if (avformat_write_header(oc, nullptr) < 0)
            return false;
        sws_.reset(sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!sws_ || !frame_ || !packet_)
            return false;
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = width;
        frame_->height = height;
        return av_frame_get_buffer(frame_.get(), 0) >= 0;
    }

    bool append(const QImage& bgra, int64_t pts) {
        // The encoder may still hold a reference to the previous picture. This gives the frame a
        // buffer of its own before it is overwritten.
        if (bgra.isNull() || av_frame_make_writable(frame_.get()) < 0)
            return false;
        const uint8_t* src[4] = {bgra.constBits(), nullptr, nullptr, nullptr};
        const int srcLines[4] = {int(bgra.bytesPerLine()), 0, 0, 0};
        sws_scale(sws_.get(), src, srcLines, 0, enc_->height, frame_->data, frame_->linesize);
        frame_->pts = pts;
        return avcodec_send_frame(enc_.get(), frame_.get()) >= 0 && writePackets();
    }

    bool finish() {
        // A null frame tells the encoder that no more input follows, so it releases the frames it
        // held back. They must be written before the trailer, which completes the MP4's index.
        if (avcodec_send_frame(enc_.get(), nullptr) < 0 || !writePackets())
            return false;
        return av_write_trailer(oc_.get()) >= 0;
    }

private:
    // The rotation by π/2 of the track transform (a = 0, b = 1, c = −1, d = 0),
    // without a translation.
    bool addQuarterTurn() {
        auto* m = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!m)
            return false;
        std::fill(m, m + 9, 0);
        // The first two columns are 16.16 fixed point and the last is 2.30, so 1 << 16 and 1 << 30
        // both mean 1.0.
        m[1] = 1 << 16;
        m[3] = -(1 << 16);
        m[8] = 1 << 30;
        return true;
    }

    bool writePackets() {
        for (;;) {
            const int r = avcodec_receive_packet(enc_.get(), packet_.get());
            // Needing more input and being fully drained are both normal ends, so one loop serves
            // append() and finish().
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            if (packet_->duration <= 0)
                packet_->duration = 1;  // so the movie ends at n / 30 s
            // Converts from 1/30 s units to the stream's own: with a time base of 1/15360, time
            // stamp 3 becomes 1536.
            av_packet_rescale_ts(packet_.get(), enc_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (av_interleaved_write_frame(oc_.get(), packet_.get()) < 0)
                return false;
        }
    }

    std::unique_ptr<AVFormatContext, OutputDeleter> oc_;
    FFmpeg::Codec enc_;
    FFmpeg::Scaler sws_;
    FFmpeg::Frame frame_;
    FFmpeg::Packet packet_;
    // Belongs to the format context and is freed with it, so it is a plain pointer.
    AVStream* stream_ = nullptr;
};

}  // namespace

bool writeClip(const QString& path, double seconds, int width, int height, bool rotated) {
    // Applies to FFmpeg in the whole process, not only to this clip.
    av_log_set_level(AV_LOG_QUIET);
    QFile::remove(path);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return false;
    ClipWriter writer;
    if (!writer.open(path, width, height, rotated))
        return false;
    const int n = frameCount(seconds);
    for (int i = 0; i < n; ++i) {
        if (!writer.append(clipFrame(width, height, i), i))
            return false;
    }
    return writer.finish();
}

void writeJPEG(const QString& path) {
    QImage image(300, 200, QImage::Format_RGB32);
    if (image.isNull())
        return;
    image.fill(QColor::fromRgbF(0.2f, 0.5f, 0.8f, 1.0f));
    QImageWriter writer(path, "jpeg");
    if (!writer.write(image))
        QFile::remove(path);
}

}  // namespace Benchmark
