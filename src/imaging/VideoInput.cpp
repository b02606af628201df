/*
 * Opens a clip for one read and answers questions about its streams. The deadline is fixed before
 * FFmpeg touches the file, and FFmpeg polls the interrupt callback while it works, so opening,
 * probing and later packet reads share one time limit. Once the limit is found to have passed, the
 * object stays marked as timed out. The free functions turn a stream's display matrix into a
 * QTransform and derive the shown size from it.
 */
#include "imaging/VideoInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <mutex>

#include "imaging/VideoFile.h"

namespace {

void muteFFmpeg() {
    // The application prints nothing; FFmpeg would report every damaged
    // packet on stderr.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

// FFmpeg abandons its current blocking operation when this returns anything but 0.
int VideoInput::interrupt(void* self) {
    auto* input = static_cast<VideoInput*>(self);
    if (!input->pastDeadline())
        return 0;
    input->timedOut_ = true;
    return 1;
}

bool VideoInput::pastDeadline() const {
    if (std::chrono::steady_clock::now() < deadline_)
        return false;
    timedOut_ = true;
    return true;
}

std::unique_ptr<VideoInput> VideoInput::open(const QString& path, Probe probe, bool* timedOut) {
    if (timedOut)
        *timedOut = false;
    muteFFmpeg();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return nullptr;

    std::unique_ptr<VideoInput> input(new VideoInput);
    input->deadline_ = std::chrono::steady_clock::now() + VideoFile::readDeadline();
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return nullptr;
    ctx->interrupt_callback.callback = &VideoInput::interrupt;
    // FFmpeg keeps this pointer as long as the context lives, so the object must stay at one
    // address; only the unique_ptr to it moves.
    ctx->interrupt_callback.opaque = input.get();

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const AVInputFormat* mov = av_find_input_format("mov");
    // "file:" keeps a name with a colon from being taken for a protocol.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    const int opened = avformat_open_input(&ctx, url.constData(), mov, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (opened < 0) {  // avformat_open_input frees the context on failure
        if (timedOut)
            *timedOut = input->timedOut_;
        return nullptr;
    }
    // Set only after a successful open; earlier, the destructor would be left with a context that
    // a failed open had already freed.
    input->ctx_ = ctx;
    // The flag is tested even when the calls succeed, because an interrupted read can still yield
    // partial results.
    if ((probe == Probe::streams && avformat_find_stream_info(ctx, nullptr) < 0) || input->timedOut_) {
        if (timedOut)
            *timedOut = input->timedOut_;
        return nullptr;
    }
    return input;
}

bool VideoInput::probeStreams() {
    return avformat_find_stream_info(ctx_, nullptr) >= 0 && !timedOut_;
}

VideoInput::~VideoInput() {
    if (ctx_)
        avformat_close_input(&ctx_);
}

AVStream* VideoInput::videoStream() const {
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        AVStream* st = ctx_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return st;
    }
    return nullptr;
}

bool VideoInput::hasAudio() const {
    for (unsigned i = 0; i < ctx_->nb_streams; ++i)
        if (ctx_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    return false;
}

std::optional<QTransform> displayTransform(const AVStream* stream) {
    size_t size = 0;
    const auto* m = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!m || size < 9 * sizeof(int32_t))
        return std::nullopt;
    // FFmpeg keeps the matrix as QuickTime does: 16.16 fixed point, applied
    // as (x y 1) · M, with y pointing down.
    const double a = m[0] / 65536.0, b = m[1] / 65536.0;
    const double c = m[3] / 65536.0, d = m[4] / 65536.0;
    // Such a matrix would flatten the picture to a line or a point, and uprightTransform divides
    // by the determinant's root.
    if (std::abs(a * d - b * c) < 1e-6)
        return std::nullopt;
    return QTransform(a, b, c, d, 0, 0);
}

ShownSize shownSize(const AVStream* stream, int width, int height) {
    const auto t = displayTransform(stream);
    if (!t)
        return {width, height};
    // These are the sides of the turned picture's bounding box. A quarter turn (0, 1, -1, 0) makes
    // 640 × 360 into 360 × 640; the absolute values keep the sides positive.
    const double w = std::abs(t->m11()) * width + std::abs(t->m21()) * height;
    const double h = std::abs(t->m12()) * width + std::abs(t->m22()) * height;
    // A matrix from a crafted file must not turn into an absurd size.
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e6 || h > 1e6)
        return {width, height};
    return {static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h))};
}
