// Grabbing one frame of a clip: seek to the key frame at or before the time,
// decode forward to the first frame within a second of it, scale and turn it
// upright.

#include "imaging/FFmpegOwners.h"
#include "imaging/VideoFile.h"
#include "imaging/VideoInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QColorSpace>

#include <cmath>
#include <memory>

namespace {

constexpr double tolerance = 1.0;   // seconds either side of the asked time
constexpr int packetBudget = 5000;  // a damaged index must not make us read for ever
// Bounds the stored size in frame and the output size in convert; at four bytes a pixel the
// largest RGB32 image takes about 1.2 GB.
constexpr qint64 maxPixels = 300'000'000;

int swsColorspace(const AVFrame* f) {
    switch (f->colorspace) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            // Untagged video: HD sizes are BT.709 by convention, smaller ones BT.601.
            return f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The YUVJ formats imply full range by themselves, whatever the tag says; in other formats an
// untagged frame counts as limited range.
bool fullRange(const AVFrame* f) {
    switch (f->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
            return true;
        default:
            return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// The display matrix without its scale, with entries that are nearly 0 or ±1
// made exact so quarter turns stay lossless.
std::optional<QTransform> uprightTransform(const AVStream* st) {
    auto t = displayTransform(st);
    if (!t)
        return std::nullopt;
    // For a uniform scale k the determinant is k², so its root is the scale: (0, 2, -2, 0) has
    // determinant 4 and becomes (0, 1, -1, 0). displayTransform refuses determinants below 1e-6,
    // so s cannot be 0 here.
    const double s = std::sqrt(std::abs(t->determinant()));
    auto snap = [s](double v) {
        v /= s;
        const double r = std::round(v);
        return std::abs(v - r) < 1e-3 ? r : v;
    };
    QTransform u(snap(t->m11()), snap(t->m12()), snap(t->m21()), snap(t->m22()), 0, 0);
    // A matrix that only scales also ends up as the identity, which spares convert a pointless
    // resampling.
    if (u.isIdentity())
        return std::nullopt;
    return u;
}

std::optional<QImage> convert(const AVFrame* f, const AVStream* st, std::optional<int> maxPixel) {
    if (f->width <= 0 || f->height <= 0)
        return std::nullopt;
    double shownWidth = f->width;
    AVRational sar = f->sample_aspect_ratio;
    // The frame's own pixel aspect ratio wins over the stream's. With 4:3 pixels a stored 1440 ×
    // 1080 frame is shown 1920 wide; a ratio giving an absurd width is ignored below.
    if (sar.num <= 0 || sar.den <= 0)
        sar = st->codecpar->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0)
        shownWidth = f->width * av_q2d(sar);
    if (!std::isfinite(shownWidth) || shownWidth < 1 || shownWidth > 1e6)
        shownWidth = f->width;

    double scale = 1;
    // The limit is applied before the picture is turned, which is enough for quarter turns because
    // they only swap the sides. 1920 × 1080 with maxPixel 960 gives scale 0.5 and 960 × 540;
    // without a positive maxPixel the scale stays 1.
    const double longSide = std::max(shownWidth, double(f->height));
    if (maxPixel && *maxPixel > 0)
        scale = std::min(1.0, *maxPixel / longSide);
    // A very thin picture keeps at least one pixel a side: 10000 × 10 at scale 0.01 would
    // otherwise round to a height of 0.
    const int w = std::max(1, static_cast<int>(std::lround(shownWidth * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(f->height * scale)));
    if (qint64(w) * h > maxPixels)
        return std::nullopt;

    // Area averaging takes over once the width is halved or less: from 1920 stored pixels, 960
    // uses it and 961 still uses bicubic.
    const bool shrinking = w * 2 <= f->width;
    FFmpeg::Scaler sws(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                      AV_PIX_FMT_RGB32, (shrinking ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND,
                                      nullptr, nullptr, nullptr));
    if (!sws)
        return std::nullopt;
    // Fails harmlessly for RGB sources, which have no matrix to choose.
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(swsColorspace(f)), fullRange(f) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // RGB32 is packed, so only the first plane is used, and swscale writes straight into the
    // image's memory with Qt's line length.
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstLines[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstLines) <= 0)
        return std::nullopt;

    // Turning comes after scaling, so that fewer pixels are resampled and w and h can stay in the
    // stored orientation until here.
    if (const auto t = uprightTransform(st))
        image = image.transformed(*t, Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    // This only labels the pixels; no values are converted.
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

// Borrows the input, stream and decoder, which must outlive it. Each grab seeks and flushes anew,
// so one Grabber can serve several attempts.
class Grabber {
public:
    Grabber(VideoInput& input, AVStream* st, AVCodecContext* dec) : input_(input), st_(st), dec_(dec) {}

    std::optional<QImage> grab(double at, std::optional<int> maxPixel) {
        AVFormatContext* fmt = input_.context();
        // Seconds go through microseconds into the stream's own units: 2.5 s is 2,500,000 and, in
        // a time base of 1/600, 1500.
        const int64_t ts = av_rescale_q(std::llround(at * AV_TIME_BASE), AV_TIME_BASE_Q, st_->time_base);
        // The key frame at or before the time; after a failed seek reading
        // goes on from where it is.
        avformat_seek_file(fmt, st_->index, INT64_MIN, ts, ts, 0);
        // Drops frames buffered before the seek and ends the draining state that an earlier grab's
        // null packet leaves behind; without it a second grab could not feed the decoder.
        avcodec_flush_buffers(dec_);

        FFmpeg::Packet packet(av_packet_alloc());
        FFmpeg::Frame frame(av_frame_alloc());
        if (!packet || !frame)
            return std::nullopt;
        Verdict verdict = Verdict::later;
        for (int read = 0; read < packetBudget && verdict == Verdict::later; ++read) {
            if (input_.pastDeadline())
                return std::nullopt;
            const int r = av_read_frame(fmt, packet.get());
            if (r < 0)
                break;
            // A packet the decoder rejects is skipped and the search goes on, so one damaged
            // packet does not lose the frame.
            if (packet->stream_index == st_->index && avcodec_send_packet(dec_, packet.get()) >= 0)
                verdict = drain(frame.get(), at);
            av_packet_unref(packet.get());
        }
        // The null packet makes the decoder hand out the frames it still holds back for reordering
        // or threading. A time close to the end of the clip may be reached only this way.
        if (verdict == Verdict::later && avcodec_send_packet(dec_, nullptr) >= 0)
            verdict = drain(frame.get(), at);
        if (verdict != Verdict::found)
            return std::nullopt;
        return convert(frame.get(), st_, maxPixel);
    }

private:
    // With later the search needs more packets; missed means a frame beyond the window has come
    // out, so reading on is pointless.
    enum class Verdict { later, found, missed };

    // Takes the decoded frames; `frame` holds the chosen one when found.
    Verdict drain(AVFrame* frame, double at) {
        // The loop ends on any negative result, whether the decoder wants more input, is drained
        // or has failed.
        while (avcodec_receive_frame(dec_, frame) >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp cannot be compared with the asked time, so it is
            // accepted as it is.
            if (pts == AV_NOPTS_VALUE)
                return Verdict::found;
            const double t = pts * av_q2d(st_->time_base);
            // For a time of 10 s, frames before 9 s are dropped, the first one from 9 to 11 s is
            // taken and a later one ends the search. From a key frame at 8 s the result is thus
            // the frame at about 9 s, not the one nearest to 10.
            if (t > at + tolerance) {
                av_frame_unref(frame);
                return Verdict::missed;
            }
            if (t >= at - tolerance)
                return Verdict::found;
            av_frame_unref(frame);
        }
        return Verdict::later;
    }

    VideoInput& input_;
    AVStream* st_;
    AVCodecContext* dec_;
};

}  // namespace

namespace VideoFile {

std::optional<QImage> frame(const QString& path, std::optional<int> maxPixel, double at) {
    if (!std::isfinite(at))
        return std::nullopt;
    const auto input = VideoInput::open(path, VideoInput::Probe::streams);
    if (!input)
        return std::nullopt;
    AVStream* st = input->videoStream();
    // The stored size is checked before a decoder is opened, multiplied in 64 bits so that large
    // sides do not overflow int.
    if (!st || st->codecpar->width <= 0 || st->codecpar->height <= 0 ||
        qint64(st->codecpar->width) * st->codecpar->height > maxPixels)
        return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return std::nullopt;
    FFmpeg::Codec dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return std::nullopt;
    dec->thread_count = 2;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return std::nullopt;
    AVFormatContext* fmt = input->context();
    // Packets of the other streams are dropped by the demuxer, so they do not use up the packet
    // budget.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i] != st)
            fmt->streams[i]->discard = AVDISCARD_ALL;

    Grabber grabber(*input, st, dec.get());
    if (auto image = grabber.grab(at, maxPixel))
        return image;
    // The second attempt runs under the deadline set when the clip was opened, not a new one. At 0
    // it would only repeat the first.
    if (at > 0 && !input->pastDeadline())
        return grabber.grab(0, maxPixel);
    return std::nullopt;
}

}  // namespace VideoFile
